#include "app/window/settings_dialog.h"

#include "ai/transport.h"
#include "app/ask/settings.h"
#include "ledger/connection.h"
#include "ledger/query.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace app {
namespace {

// A field with its test button beside it, and under both the line where the test reports.
QLabel* addTestedRow(QWidget* parent, QFormLayout* form, const QString& label, QWidget* field,
                     QPushButton* button, const QString& statusName) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    auto* status = new QLabel(parent);
    status->setObjectName(statusName);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, row);
    form->addRow(QString(), status);
    return status;
}

QSpinBox* secondsBox(QWidget* parent, int minimum, int value) {
    auto* box = new QSpinBox(parent);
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
    apiKey = new QLineEdit(this);
    apiKey->setEchoMode(QLineEdit::Password);
    apiKey->setPlaceholderText(current.apiKey.isEmpty()
                                   ? QStringLiteral("not set")
                                   : QStringLiteral("set (type a new key to replace it)"));
    testServiceButton = new QPushButton(QStringLiteral("Test"), this);
    testServiceButton->setObjectName(QStringLiteral("testService"));
    connect(testServiceButton, &QPushButton::clicked, this, &SettingsDialog::testService);
    serviceStatus = addTestedRow(this, form, QStringLiteral("Service base URL"), baseUrl, testServiceButton,
                                 QStringLiteral("serviceStatus"));
    form->addRow(QStringLiteral("Model"), model);
    form->addRow(QStringLiteral("Reply time-out"), receiveTimeout);
    form->addRow(QStringLiteral("Service key"), apiKey);
    database = new QLineEdit(this);
    database->setObjectName(QStringLiteral("database"));
    database->setPlaceholderText(QStringLiteral("server:path or a local path to the ledger database"));
    testDatabase = new QPushButton(QStringLiteral("Test connection"), this);
    testDatabase->setObjectName(QStringLiteral("testDatabase"));
    connect(testDatabase, &QPushButton::clicked, this, &SettingsDialog::testDatabaseConnection);
    databaseStatus = addTestedRow(this, form, QStringLiteral("Ledger database"), database, testDatabase,
                                  QStringLiteral("databaseStatus"));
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
    resize(520, sizeHint().height());
}

void SettingsDialog::setDatabaseString(const QString& text) {
    database->setText(text);
}

QString SettingsDialog::databaseString() const {
    return database->text().trimmed();
}

void SettingsDialog::testDatabaseConnection() {
    const ledger::ConnectionParams params = connectionParamsFor(edited(), databaseString());
    if (params.database.isEmpty()) {
        databaseStatus->setText(QStringLiteral("Type the database string first."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Statements run in read-only transactions: the test changes nothing in the ledger.
        ledger::Connection connection(params);
        ledger::Query version(connection, QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') "
                                                         "AS VERSION FROM rdb$database"));
        version.open();
        databaseStatus->setText(QStringLiteral("Connected: Firebird %1.").arg(version.field(0).asString()));
    } catch (const std::exception& e) {
        databaseStatus->setText(QStringLiteral("Not connected: %1").arg(QString::fromUtf8(e.what())));
    }
    QApplication::restoreOverrideCursor();
}

void SettingsDialog::testService() {
    const Settings s = edited();
    const std::string key = (s.apiKey.isEmpty() ? current_.apiKey : s.apiKey).toStdString();
    ai::ServiceConfig config = serviceConfigFor(s);
    config.timeouts.receive = std::chrono::seconds(std::min(s.receiveTimeoutSeconds, 30));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const ai::HttpReply reply = ai::getRequest(config, "/models", {{"Authorization", "Bearer " + key}});
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        if (reply.status == 200) {
            serviceStatus->setText(QStringLiteral("The service answered: %1 models offered.")
                                       .arg(body.value(QStringLiteral("data")).toArray().size()));
        } else {
            QString message =
                body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
            // Some services quote the key they refused.
            if (!key.empty())
                message.replace(QString::fromStdString(key), QStringLiteral("(the key)"));
            serviceStatus->setText(
                QStringLiteral("The service answered HTTP %1%2%3")
                    .arg(reply.status)
                    .arg(reply.statusText.isEmpty()
                             ? QString()
                             : QLatin1Char(' ') + QString::fromLatin1(reply.statusText))
                    .arg(message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + message));
        }
    } catch (const std::exception& e) {
        serviceStatus->setText(QStringLiteral("No answer: %1").arg(QString::fromUtf8(e.what())));
    }
    QApplication::restoreOverrideCursor();
}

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
