#pragma once

#include "app/ask/settings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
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

    // The ledger database string (the first line of "openai.txt"), shown and edited here.
    void setDatabaseString(const QString& text);
    [[nodiscard]] QString databaseString() const;
    // "Test connection": attaches to the database in the field, as the settings in the dialog say,
    // reads the server's version and detaches; the result shows under the field. Blocks for the attach.
    void testDatabaseConnection();
    // "Test" beside the service: one cheap request (the list of models) with the URL and key as they
    // stand in the dialog; its status shows under the field. Blocks for the exchange.
    void testService();

    QLineEdit* baseUrl = nullptr;
    QLineEdit* model = nullptr;
    QSpinBox* receiveTimeout = nullptr;
    QLineEdit* dbUser = nullptr;
    QLineEdit* codePage = nullptr;
    QSpinBox* dbConnectTimeout = nullptr;
    QSpinBox* dbReadTimeout = nullptr;
    QLineEdit* apiKey = nullptr;
    QLineEdit* database = nullptr;
    QPushButton* testDatabase = nullptr;
    QLabel* databaseStatus = nullptr;
    QPushButton* testServiceButton = nullptr;
    QLabel* serviceStatus = nullptr;

private:
    Settings current_;
};

} // namespace app
