/*
 * Builds the settings dialog: a form of service and ledger database fields, two of which have a
 * test button that probes the service or the database off the window thread and reports in a
 * wrapped status line. Each test button toggles: pressed while its probe runs, it asks that probe
 * to stop instead of starting another. A probe's thread returns a Report closure that hands its
 * result text to showResult, which hides the busy bar, restores the caption and grows the dialog
 * to fit. edited() gives the current Settings with the form's values written over them, so the
 * tests use what is typed, not what is saved.
 */
#include "app/window/settings_dialog.h"

#include "ai/service_probe.h"
#include "ai/transport.h"
#include "app/ask/settings.h"
#include "ledger/server_probe.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <stop_token>

namespace app {
namespace {

// A field with its test button beside it, and under both a busy bar while the test runs and the
// line where it reports, wrapped to show the whole text.
struct TestedRow {
    QLabel* status;
    QProgressBar* busy;
};

// Measures the button under the "Cancel" caption, restores its own caption and keeps the wider of
// the two widths as its minimum. It then adds two form rows: the label with the field and button,
// and an unlabelled row holding the busy bar above the status line. The caller keeps the returned
// pointers.
TestedRow addTestedRow(QWidget* parent, QFormLayout* form, const QString& label, QWidget* field,
                       QPushButton* button, const QString& statusName) {
    // Wide enough for either caption, so the field beside it keeps its width while a test runs.
    const QString caption = button->text();
    button->setText(QStringLiteral("Cancel"));
    const int cancelWidth = button->sizeHint().width();
    button->setText(caption);
    button->setMinimumWidth(std::max(cancelWidth, button->sizeHint().width()));
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    auto* busy = new QProgressBar(parent);
    busy->setObjectName(statusName + QStringLiteral("Busy"));
    // A range of 0 to 0 makes the bar an endless busy indicator rather than a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumHeight(8);
    busy->hide();
    auto* status = new QLabel(parent);
    status->setObjectName(statusName);
    status->setWordWrap(true);
    // Selectable, so a long failure message can be copied.
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* report = new QVBoxLayout;
    report->addWidget(busy);
    report->addWidget(status);
    form->addRow(label, row);
    form->addRow(QString(), report);
    return {status, busy};
}

// Failed leaves the switch and falls to the "Not connected" line with the probe's message, as any
// other outcome value would.
QString databaseResult(const ledger::ServerProbe& probe) {
    switch (probe.outcome) {
    case ledger::ServerProbe::Outcome::Connected:
        return QStringLiteral("Connected: Firebird %1.").arg(probe.version);
    case ledger::ServerProbe::Outcome::Cancelled:
        return QStringLiteral("Cancelled.");
    case ledger::ServerProbe::Outcome::Failed:
        break;
    }
    return QStringLiteral("Not connected: %1").arg(probe.message);
}

// For HttpStatus with status 401, statusText "Unauthorized" and an empty message, the text is "The
// service answered HTTP 401 Unauthorized."; with message "bad key", it ends in ": bad key" instead
// of the full stop.
QString serviceResult(const ai::ServiceProbe& probe) {
    switch (probe.outcome) {
    case ai::ServiceProbe::Outcome::Models:
        return QStringLiteral("The service answered: %1 models offered.").arg(probe.models);
    case ai::ServiceProbe::Outcome::HttpStatus:
        return QStringLiteral("The service answered HTTP %1%2%3")
            .arg(probe.status)
            .arg(probe.statusText.isEmpty() ? QString() : QLatin1Char(' ') + probe.statusText)
            .arg(probe.message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + probe.message);
    case ai::ServiceProbe::Outcome::NoAnswer:
        break;
    }
    // NoAnswer reads "Cancelled." when the transport failed by cancellation, and otherwise "No
    // answer:" with the message.
    if (probe.failure == ai::TransportError::Kind::Cancelled)
        return QStringLiteral("Cancelled.");
    return QStringLiteral("No answer: %1").arg(probe.message);
}

QSpinBox* secondsBox(QWidget* parent, int minimum, int value) {
    auto* box = new QSpinBox(parent);
    // The value is set after the range, so a stored value outside it is clamped: a stored reply
    // time-out of 0 shows as 5 s.
    box->setRange(minimum, 3600);
    box->setSuffix(QStringLiteral(" s"));
    box->setValue(value);
    return box;
}

} // namespace

SettingsDialog::SettingsDialog(const Settings& current, QWidget* parent)
    : QDialog(parent)
    , current_(current) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* form = new QFormLayout;
    baseUrl = new QLineEdit(current.baseUrl, this);
    model = new QLineEdit(current.model, this);
    receiveTimeout = secondsBox(this, 5, current.receiveTimeoutSeconds);
    dbConnectTimeout = secondsBox(this, 1, current.dbConnectTimeoutSeconds);
    dbReadTimeout = secondsBox(this, 1, current.dbReadTimeoutSeconds);
    dbUser = new QLineEdit(current.dbUser, this);
    codePage = new QLineEdit(current.codePage, this);
    // The field starts empty and is never filled with the stored key; only the placeholder says
    // whether one is stored.
    apiKey = new QLineEdit(this);
    apiKey->setEchoMode(QLineEdit::Password);
    apiKey->setPlaceholderText(current.apiKey.isEmpty()
                                   ? QStringLiteral("not set")
                                   : QStringLiteral("set (type a new key to replace it)"));
    testServiceButton = new QPushButton(QStringLiteral("Test"), this);
    testServiceButton->setObjectName(QStringLiteral("testService"));
    connect(testServiceButton, &QPushButton::clicked, this, &SettingsDialog::testService);
    const TestedRow serviceRow = addTestedRow(this, form, QStringLiteral("Service base URL"), baseUrl,
                                              testServiceButton, QStringLiteral("serviceStatus"));
    serviceStatus = serviceRow.status;
    serviceBusy = serviceRow.busy;
    form->addRow(QStringLiteral("Model"), model);
    form->addRow(QStringLiteral("Reply time-out"), receiveTimeout);
    form->addRow(QStringLiteral("Service key"), apiKey);
    database = new QLineEdit(this);
    database->setObjectName(QStringLiteral("database"));
    database->setPlaceholderText(QStringLiteral("server:path or a local path to the ledger database"));
    testDatabase = new QPushButton(QStringLiteral("Test connection"), this);
    testDatabase->setObjectName(QStringLiteral("testDatabase"));
    connect(testDatabase, &QPushButton::clicked, this, &SettingsDialog::testDatabaseConnection);
    const TestedRow databaseRow = addTestedRow(this, form, QStringLiteral("Ledger database"), database,
                                               testDatabase, QStringLiteral("databaseStatus"));
    databaseStatus = databaseRow.status;
    databaseBusy = databaseRow.busy;
    form->addRow(QStringLiteral("Database user"), dbUser);
    form->addRow(QStringLiteral("Text code page"), codePage);
    form->addRow(QStringLiteral("Database connect time-out"), dbConnectTimeout);
    form->addRow(QStringLiteral("Database read time-out"), dbReadTimeout);

    auto* note = new QLabel(QStringLiteral("The service key is kept in the system keyring, never in a file. "
                                           "The database password comes from ZELMORA_DB_PASSWORD. "
                                           "The database user and code page take effect at the next start, "
                                           "the time-outs at the next ask."),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // Starts 520 wide and as tall as the form needs; showResult may grow it later.
    resize(520, sizeHint().height());
}

void SettingsDialog::setDatabaseString(const QString& text) {
    database->setText(text);
}

QString SettingsDialog::databaseString() const {
    // Trimmed, so a string of spaces counts as empty and stops the database test.
    return database->text().trimmed();
}

void SettingsDialog::showTesting(QPushButton* button, QProgressBar* busy) {
    busy->show();
    button->setText(QStringLiteral("Cancel"));
}

void SettingsDialog::showResult(QPushButton* button, QProgressBar* busy, QLabel* status,
                                const QString& caption, const QString& result) {
    busy->hide();
    button->setText(caption);
    status->setText(result);
    // The whole text shows: the dialog grows to the wrapped lines rather than cutting them.
    if (sizeHint().height() > height())
        resize(width(), sizeHint().height());
}

void SettingsDialog::testDatabaseConnection() {
    // While a probe runs, the button reads "Cancel", so a second press requests a stop and
    // returns.
    if (databaseProbe_.running()) {
        databaseProbe_.requestStop();
        return;
    }
    if (databaseString().isEmpty()) {
        databaseStatus->setText(QStringLiteral("Type the database string first."));
        return;
    }
    // Uses the edited, unsaved user, code page and time-outs together with the typed database
    // string.
    const ledger::ConnectionParams params = connectionParamsFor(edited(), databaseString());
    showTesting(testDatabase, databaseBusy);
    // The attach may take up to the connect limit: it runs off the window thread, which stays free
    // for Cancel.
    databaseProbe_.start([this, params](const std::stop_token& stop) -> base::ReportingThread::Report {
        // Runs on the probe's thread; the result is turned into text there and copied into the
        // returned closure, which only touches the widgets.
        const QString result = databaseResult(ledger::probeServer(params, stop));
        return [this, result] {
            showResult(testDatabase, databaseBusy, databaseStatus, QStringLiteral("Test connection"), result);
        };
    });
}

void SettingsDialog::testService() {
    if (serviceProbe_.running()) {
        serviceProbe_.requestStop();
        return;
    }
    const Settings s = edited();
    // An empty key field tests with the stored key, matching the placeholder's "type a new key to
    // replace it".
    const std::string key = (s.apiKey.isEmpty() ? current_.apiKey : s.apiKey).toStdString();
    ai::ServiceConfig config = serviceConfigFor(s);
    // The test waits at most 30 s for a reply: a setting of 120 gives 30, while a setting of 10
    // stays 10.
    config.timeouts.receive = std::chrono::seconds(std::min(s.receiveTimeoutSeconds, 30));
    showTesting(testServiceButton, serviceBusy);
    serviceProbe_.start([this, config, key](const std::stop_token& stop) -> base::ReportingThread::Report {
        ai::CancelToken cancel;
        // Turns the thread's stop request into a cancel of the service call. Because it is
        // declared after `cancel`, it is destroyed first, so the callback cannot fire on a token
        // that is already gone.
        const std::stop_callback onStop(stop, [&cancel] { cancel.cancel(); });
        const QString result = serviceResult(ai::probeService(config, key, &cancel));
        return [this, result] {
            showResult(testServiceButton, serviceBusy, serviceStatus, QStringLiteral("Test"), result);
        };
    });
}

// Starts from the settings the dialog opened with, so fields not on the form keep their values.
// The key is the trimmed field text, so it comes back empty when nothing was typed.
Settings SettingsDialog::edited() const {
    Settings s = current_;
    s.baseUrl = baseUrl->text().trimmed();
    s.model = model->text().trimmed();
    s.receiveTimeoutSeconds = receiveTimeout->value();
    s.dbConnectTimeoutSeconds = dbConnectTimeout->value();
    s.dbReadTimeoutSeconds = dbReadTimeout->value();
    s.dbUser = dbUser->text().trimmed();
    s.codePage = codePage->text().trimmed();
    s.apiKey = apiKey->text().trimmed();
    return s;
}

} // namespace app
