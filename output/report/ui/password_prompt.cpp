#include "output/report/ui/password_prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace output {
namespace {

// Takes the typed text out of `edit` and clears the field, so the widget keeps no copy.
TemplatePassword takePassword(QLineEdit* edit) {
    QString text = edit->text();
    TemplatePassword password(text);
    text.fill(QChar(u'\0'));
    edit->clear();
    return password;
}

} // namespace

std::optional<TemplatePassword> askTemplatePassword(QWidget* parent, const QString& path) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("templatePasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Encrypted report template"));
    dialog.setLabelText(QStringLiteral("Password for %1:").arg(QFileInfo(path).fileName()));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QString text = dialog.textValue();
    TemplatePassword password(text);
    text.fill(QChar(u'\0'));
    dialog.setTextValue(QString());
    return password;
}

std::optional<TemplatePassword> askNewTemplatePassword(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("newTemplatePasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Save encrypted"));
    auto* form = new QFormLayout(&dialog);
    auto* first = new QLineEdit(&dialog);
    first->setObjectName(QStringLiteral("passwordEdit"));
    first->setEchoMode(QLineEdit::Password);
    auto* second = new QLineEdit(&dialog);
    second->setObjectName(QStringLiteral("confirmEdit"));
    second->setEchoMode(QLineEdit::Password);
    auto* note = new QLabel(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(QStringLiteral("Password:"), first);
    form->addRow(QStringLiteral("Again:"), second);
    form->addRow(note);
    form->addRow(buttons);
    const auto check = [&] {
        const bool empty = first->text().isEmpty();
        const bool differ = first->text() != second->text();
        note->setText(empty    ? QStringLiteral("Type the password twice.")
                      : differ ? QStringLiteral("The passwords differ.")
                               : QString());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!empty && !differ);
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    check();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    TemplatePassword password = takePassword(first);
    takePassword(second);
    if (!accepted)
        return std::nullopt;
    return password;
}

} // namespace output
