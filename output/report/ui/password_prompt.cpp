/*
 * Modal prompts that turn typed text into TemplatePassword values. One asks for an existing
 * template's password and, through a caller-supplied check, can ask again in the same dialog. The
 * other asks for a new password typed twice and enables OK only when both entries match. Each path
 * fills its local QString with zero characters and empties the input after building the password.
 */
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

// Stays open while the password typed does not open the template.
class PasswordDialog final : public QInputDialog {
public:
    PasswordDialog(QWidget* parent, QString label, const PasswordCheck& opens)
        : QInputDialog(parent)
        , label_(std::move(label))
        , opens_(opens) {}

    // Only an accepted dialog with a check is tested; Cancel, or an empty check, closes as usual.
    void done(int result) override {
        if (result == QDialog::Accepted && opens_) {
            QString text = textValue();
            const TemplatePassword password(text);
            text.fill(QChar(u'\0'));
            if (!opens_(password)) {
                setTextValue(QString());
                setLabelText(QStringLiteral("Wrong password. Try again.\n") + label_);
                // Returning without the base done keeps the dialog open with an empty field. The
                // label is rebuilt from label_ each time, so repeated failures show the
                // wrong-password line only once.
                return;
            }
        }
        QInputDialog::done(result);
    }

private:
    QString label_;
    // Held by reference, so the check passed in must outlive the dialog, as it does for the local
    // dialog in askTemplatePassword.
    const PasswordCheck& opens_;
};

} // namespace

std::optional<TemplatePassword> askTemplatePassword(QWidget* parent, const QString& path,
                                                    const PasswordCheck& opens) {
    // Only the file name, not its folder, goes into the label.
    const QString label = QStringLiteral("Password for %1:").arg(QFileInfo(path).fileName());
    PasswordDialog dialog(parent, label, opens);
    dialog.setObjectName(QStringLiteral("templatePasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Encrypted report template"));
    dialog.setLabelText(label);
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
    auto* warning = new QLabel(QStringLiteral("A lost password cannot be recovered: without it the template "
                                              "cannot be opened again."),
                               &dialog);
    warning->setObjectName(QStringLiteral("lostPasswordWarning"));
    warning->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(QStringLiteral("Password:"), first);
    form->addRow(QStringLiteral("Again:"), second);
    form->addRow(warning);
    form->addRow(note);
    form->addRow(buttons);
    // Runs on every edit of either field and once before exec. An empty first field wins over a
    // mismatch: with the first field empty and the second holding text, the note asks for the
    // password twice.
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
    // Both fields are emptied whether the dialog was accepted or cancelled; the second field
    // served only the comparison.
    TemplatePassword password = takePassword(first);
    takePassword(second);
    if (!accepted)
        return std::nullopt;
    return password;
}

} // namespace output
