#include "app/window/answer_preview.h"

#include "output/report/report_error.h"
#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/preview_dialog.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <exception>

namespace app {

using output::DesignerDialog;
using output::PreviewDialog;

output::ReportWindowOptions answerReportOptions() {
    output::ReportWindowOptions options;
    options.settingsOrganization = QStringLiteral("Zelmora");
    options.settingsApplication = QStringLiteral("Zelmora AI");
    options.defaultTemplateName = QStringLiteral("result.fr3");
    options.document = answerDocument();
    return options;
}

AnswerReport::AnswerReport(QObject* parent)
    : QObject(parent)
    , engine_(answerDesign())
    , triage_(table_) {
    engine_.addDataSource(&triage_);
    for (const auto& [name, value] : auditValues(std::nullopt))
        engine_.setVariable(name, value);
    // A user's template may show them before any answer was checked.
    answerWithFigures(QString());
    // An encrypted template asks for its password over whatever window is in front.
    // A wrong password is asked again in the same dialog.
    passwordPrompt_ = [](const QString& path) {
        QWidget* parent = QApplication::activeModalWidget();
        QFile file(path);
        const QByteArray sealed = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return output::askTemplatePassword(parent ? parent : QApplication::activeWindow(), path,
                                           [&sealed](const output::TemplatePassword& password) {
                                               try {
                                                   (void)output::decryptTemplate(sealed, password);
                                                   return true;
                                               } catch (const output::ReportError&) {
                                                   return false;
                                               }
                                           });
    };
    // Asked once a run: the password that opened a template opens it again until the program ends,
    // when it is wiped with this object.
    engine_.setPasswordPrompt([this](const QString& path) -> std::optional<output::TemplatePassword> {
        usedSessionPassword_ = sessionPassword_ && sessionPasswordPath_ == path;
        if (usedSessionPassword_)
            return sessionPassword_->copy();
        auto password = passwordPrompt_(path);
        passwordGiven_ = password.has_value();
        if (password)
            pendingPassword_ = password->copy();
        return password;
    });
}

AnswerReport::~AnswerReport() = default;

void AnswerReport::preview(QWidget* parent, const QString& templatePath, const QString& caseno,
                           const QString& answer) {
    const AnswerTableSession session(table_);
    table_.append();
    table_.setField(QStringLiteral("caseno"), caseno);
    // An empty answer still makes a record; its result is empty, not null.
    table_.setField(QStringLiteral("result"),
                    answer.isNull() ? QString(QLatin1String("")) : answerWithFigures(answer));
    table_.post();
    passwordGiven_ = false;
    pendingPassword_.reset();
    try {
        try {
            engine_.loadFromFile(templatePath);
        } catch (const output::ReportError&) {
            // The file was sealed again under another password since: ask for it.
            if (!usedSessionPassword_)
                throw;
            sessionPassword_.reset();
            engine_.loadFromFile(templatePath);
        }
        if (pendingPassword_) {
            sessionPassword_ = std::move(pendingPassword_);
            sessionPasswordPath_ = templatePath;
            pendingPassword_.reset();
        }
        output::ReportWindowOptions options = answerReportOptions();
        options.exportBaseName = exportBaseName_;
        PreviewDialog dialog(engine_, options, parent, errorBox_);
        dialog.setEditEnabled(true);
        connect(&dialog, &PreviewDialog::editRequested, &dialog, [this, &dialog] {
            design(&dialog);
            dialog.refresh();
        });
        emit previewReady(&dialog);
        dialog.exec();
    } catch (const std::exception& e) {
        // The command shows no message for a template that cannot be read: no preview opens and the
        // report stays cleared. A password that did not open an encrypted template is the exception:
        // the user typed it and must learn why nothing opened.
        if (passwordGiven_) {
            const QString message = QString::fromUtf8(e.what());
            if (errorBox_)
                errorBox_(parent, {message});
            else
                QMessageBox::warning(parent, QStringLiteral("Encrypted report template"), message);
        }
    }
}

void AnswerReport::setAsk(const std::optional<history::Entry>& ask) {
    // Only the audit values: the figure check's stay as the answer's.
    for (const auto& [name, value] : auditValues(ask))
        engine_.setVariable(name, value);
}

void AnswerReport::setFigureCheck(const QString& answer, std::optional<figures::FigureCheck> check) {
    checkedAnswer_ = answer;
    figureCheck_ = std::move(check);
}

QString AnswerReport::answerWithFigures(const QString& answer) {
    // An answer edited since it was checked is printed as it stands, without the check.
    return applyFigureCheck(engine_, answer, answer == checkedAnswer_ ? figureCheck_ : std::nullopt);
}

void AnswerReport::design(QWidget* parent) {
    if (designerOpen_)
        return;
    designerOpen_ = true;
    const struct Reset {
        bool& open;
        ~Reset() { open = false; }
    } reset{designerOpen_};
    DesignerDialog dialog(engine_, answerReportOptions(), parent);
    emit designerReady(&dialog);
    dialog.exec();
}

} // namespace app
