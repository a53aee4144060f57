#include "output/report/ui/answer_report.h"

#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/preview_dialog.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace output {
namespace {

// Closes the answer table whichever way the command leaves, discarding its record.
class TableSession {
public:
    explicit TableSession(AnswerTable& table)
        : table_(table) {
        table_.open();
    }
    ~TableSession() { table_.close(); }
    TableSession(const TableSession&) = delete;
    TableSession& operator=(const TableSession&) = delete;

private:
    AnswerTable& table_;
};

} // namespace

AnswerReport::AnswerReport(QObject* parent)
    : QObject(parent)
    , triage_(table_) {
    engine_.addDataSource(&triage_);
    // An encrypted template asks for its password over whatever window is in front.
    passwordPrompt_ = [](const QString& path) {
        QWidget* parent = QApplication::activeModalWidget();
        return askTemplatePassword(parent ? parent : QApplication::activeWindow(), path);
    };
    engine_.setPasswordPrompt([this](const QString& path) {
        auto password = passwordPrompt_(path);
        passwordGiven_ = password.has_value();
        return password;
    });
}

AnswerReport::~AnswerReport() = default;

void AnswerReport::preview(QWidget* parent, const QString& templatePath, const QString& caseno,
                           const QString& answer) {
    const TableSession session(table_);
    table_.append();
    table_.setField(QStringLiteral("caseno"), caseno);
    // An empty answer still makes a record; its result is empty, not null.
    table_.setField(QStringLiteral("result"), answer.isNull() ? QString(QLatin1String("")) : answer);
    table_.post();
    passwordGiven_ = false;
    try {
        engine_.loadFromFile(templatePath);
        PreviewDialog dialog(engine_, parent, errorBox_);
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

void AnswerReport::design(QWidget* parent) {
    if (designerOpen_)
        return;
    designerOpen_ = true;
    const struct Reset {
        bool& open;
        ~Reset() { open = false; }
    } reset{designerOpen_};
    DesignerDialog dialog(engine_, parent);
    emit designerReady(&dialog);
    dialog.exec();
}

} // namespace output
