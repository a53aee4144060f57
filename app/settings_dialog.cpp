/*
 * Shows a modal form filled from the current settings and hands back an edited copy when asked.
 * The constructor makes one field per editable setting, each parented to the dialog so Qt deletes
 * it with the dialog. edited() starts from the stored copy, so settings without a field pass
 * through unchanged, then overwrites each edited one from its field. The service key field starts
 * blank: its placeholder tells only whether a key exists, so the stored key is never shown.
 */
#include "app/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace app {
namespace {

// Shared by the three time-out boxes, with one hour as the upper bound. QSpinBox clamps a value
// outside [minimum, 3600], so a stored 0 shows as 1 in a database box and as 5 in the reply box.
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
    // The reply time-out cannot be set below 5 seconds; the database time-outs can go down to 1.
    receiveTimeout = secondsBox(this, 5, current.receiveTimeoutSeconds);
    dbConnectTimeout = secondsBox(this, 1, current.dbConnectTimeoutSeconds);
    dbReadTimeout = secondsBox(this, 1, current.dbReadTimeoutSeconds);
    dbUser = new QLineEdit(current.dbUser, this);
    codePage = new QLineEdit(current.codePage, this);
    // Not filled with current.apiKey, so the key stays hidden even from the password echo.
    apiKey = new QLineEdit(this);
    apiKey->setEchoMode(QLineEdit::Password);
    apiKey->setPlaceholderText(current.apiKey.isEmpty()
                                   ? QStringLiteral("not set")
                                   : QStringLiteral("set (type a new key to replace it)"));
    form->addRow(QStringLiteral("Service base URL"), baseUrl);
    form->addRow(QStringLiteral("Model"), model);
    form->addRow(QStringLiteral("Reply time-out"), receiveTimeout);
    form->addRow(QStringLiteral("Service key"), apiKey);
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
    // The width is fixed at 520 pixels and the height comes from the layout's hint, so every row
    // and the wrapped note fit.
    resize(520, sizeHint().height());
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
    // Trimmed, so spaces around a pasted key are dropped. An untouched field gives an empty string
    // whether or not a key is already set.
    s.apiKey = apiKey->text().trimmed();
    return s;
}

} // namespace app
