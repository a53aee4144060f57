#pragma once

#include "output/report/data_source.h"
#include "output/report/report_engine.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace output {

class DesignerDialog;
class PreviewDialog;

// The window's answer report: the report engine, the answer table `result` and the data source
// `frxtriage` over it. Owned by the main window; used on the window thread only.
class AnswerReport : public QObject {
    Q_OBJECT
public:
    explicit AnswerReport(QObject* parent = nullptr);
    ~AnswerReport() override;

    // The preview command: puts `caseno` and `answer` into the answer table as its one record, loads
    // the template at `templatePath` and shows the preview modally; returns when it is closed. A
    // missing template leaves the report empty; one that cannot be read shows nothing and leaves the
    // report cleared. Nothing is thrown: failures of the load or show are swallowed, as the command
    // asks. The table is closed and its record discarded on every path.
    void preview(QWidget* parent, const QString& templatePath, const QString& caseno, const QString& answer);

    // The design command: opens the designer modally on the report as it stands and returns when it is
    // closed. Does nothing while a designer is open. Its Save goes to the template the last preview
    // loaded, or asks for a file name when there is none.
    void design(QWidget* parent);
    [[nodiscard]] bool designerOpen() const { return designerOpen_; }

    // The report as it stands: the built-in design until a preview loads a template.
    [[nodiscard]] ReportEngine& engine() { return engine_; }
    [[nodiscard]] const AnswerTable& table() const { return table_; }

    // Asks for the password of an encrypted template (a password dialog by default; tests give it).
    void setPasswordPrompt(ReportEngine::PasswordPrompt prompt) { passwordPrompt_ = std::move(prompt); }

    // Replaces the engine's error box (tests record the faults instead of showing them). It also tells
    // of an encrypted template that a password could not open.
    void setErrorBox(std::function<void(QWidget*, const QStringList&)> errorBox) {
        errorBox_ = std::move(errorBox);
    }

signals:
    // Emitted with the prepared preview window just before it runs modally. A receiver may inspect
    // it and close it (queued), which lets a test run the command without a user.
    void previewReady(output::PreviewDialog* dialog);
    // Likewise for the designer, just before it runs modally.
    void designerReady(output::DesignerDialog* dialog);

private:
    ReportEngine engine_;
    AnswerTable table_;
    TriageDataSource triage_;
    std::function<void(QWidget*, const QStringList&)> errorBox_;
    bool designerOpen_ = false;
    ReportEngine::PasswordPrompt passwordPrompt_;
    bool passwordGiven_ = false;
};

} // namespace output
