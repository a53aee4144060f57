#pragma once

#include "app/report/answer_report.h"
#include "figures/figure_check.h"
#include "app/history/history.h"
#include "output/report/report_engine.h"
#include "output/report/template_crypto.h"
#include "output/report/ui/window_options.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace output {
class DesignerDialog;
class PreviewDialog;
} // namespace output

namespace app {

// The window's names for the report windows: its settings, "result.fr3", "Zelmora AI".
[[nodiscard]] output::ReportWindowOptions answerReportOptions();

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

    // The figures of `answer` as the ask checked them. A preview of that answer marks each figure not
    // found with a dagger and lists them under it; templates show [FiguresChecked] ("Figures: 9 of 11
    // found in the data") and [FiguresNotFound] ("18.4%, 12,400"). An answer edited since, or none,
    // shows no marks and empty expressions.
    void setFigureCheck(const QString& answer, std::optional<figures::FigureCheck> check);
    // What Export suggests as the file name in the previews that follow (exportBaseName()).
    void setExportBaseName(const QString& name) { exportBaseName_ = name; }

    // The design command: opens the designer modally on the report as it stands and returns when it is
    // closed. Does nothing while a designer is open. Its Save goes to the template the last preview
    // loaded, or asks for a file name when there is none.
    void design(QWidget* parent);
    [[nodiscard]] bool designerOpen() const { return designerOpen_; }

    // The report as it stands: the answer design until a preview loads a template.
    [[nodiscard]] output::ReportEngine& engine() { return engine_; }
    [[nodiscard]] const AnswerTable& table() const { return table_; }

    // The ask whose answer the next preview shows, for the audit values; none for an answer of no ask.
    void setAsk(const std::optional<history::Entry>& ask);

    // Asks for the password of an encrypted template (a password dialog by default; tests give it).
    void setPasswordPrompt(output::ReportEngine::PasswordPrompt prompt) {
        passwordPrompt_ = std::move(prompt);
    }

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
    output::ReportEngine engine_;
    AnswerTable table_;
    TriageDataSource triage_;
    std::function<void(QWidget*, const QStringList&)> errorBox_;
    bool designerOpen_ = false;
    output::ReportEngine::PasswordPrompt passwordPrompt_;
    bool passwordGiven_ = false;
    // The answer as the preview puts it into the table; sets the figures' expressions.
    QString answerWithFigures(const QString& answer);
    QString checkedAnswer_;
    std::optional<figures::FigureCheck> figureCheck_;
    // The password that opened the template at sessionPasswordPath_, kept for the run.
    std::optional<output::TemplatePassword> sessionPassword_;
    QString sessionPasswordPath_;
    std::optional<output::TemplatePassword> pendingPassword_; // given for the load under way
    bool usedSessionPassword_ = false;
    QString exportBaseName_;
};

} // namespace app
