#pragma once

#include "app/settings.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace app {

// Edits the settings a desktop user may change. The service key typed here is handed back for the
// keyring; it is never shown, and never written to the settings file.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(const Settings& current, QWidget* parent = nullptr);

    // The settings as edited; apiKey is the new key, or empty when the field was left empty.
    [[nodiscard]] Settings edited() const;

    QLineEdit* baseUrl = nullptr;
    QLineEdit* model = nullptr;
    QSpinBox* receiveTimeout = nullptr;
    QLineEdit* dbUser = nullptr;
    QLineEdit* codePage = nullptr;
    QSpinBox* dbConnectTimeout = nullptr;
    QSpinBox* dbReadTimeout = nullptr;
    QLineEdit* apiKey = nullptr;

private:
    Settings current_;
};

} // namespace app
