#pragma once

#include "app/ask/settings.h"
#include "base/reporting_thread.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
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
    // reads the server's version and detaches, off the window thread; the result shows under the
    // field. While it runs a busy bar shows and the button reads "Cancel", which stops it.
    void testDatabaseConnection();
    // "Test" beside the service: one cheap request (the list of models) with the URL and key as they
    // stand in the dialog, off the window thread; its status shows under the field. While it runs a
    // busy bar shows and the button reads "Cancel", which stops it.
    void testService();
    // True while the test under that button runs.
    [[nodiscard]] bool testingDatabase() const { return databaseProbe_.running(); }
    [[nodiscard]] bool testingService() const { return serviceProbe_.running(); }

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
    QProgressBar* databaseBusy = nullptr;
    QProgressBar* serviceBusy = nullptr;

private:
    // One test's row while it runs (busy, the button as Cancel) and once it has said `result`.
    void showTesting(QPushButton* button, QProgressBar* busy);
    void showResult(QPushButton* button, QProgressBar* busy, QLabel* status, const QString& caption,
                    const QString& result);

    Settings current_;
    // Declared last, so they stop and join before the widgets their reports reach go.
    base::ReportingThread databaseProbe_{this};
    base::ReportingThread serviceProbe_{this};
};

} // namespace app
