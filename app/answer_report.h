#pragma once

#include "figures/figure_check.h"
#include "history/history.h"
#include "output/report/data_source.h"
#include "output/report/report_engine.h"
#include "output/report/report_template.h"
#include "output/report/template_crypto.h"
#include "output/report/ui/window_options.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace output {
class DesignerDialog;
class PreviewDialog;
} // namespace output

namespace app {

// The in-memory answer table `result`: caseno text 20, name text 100, result (the whole answer).
// Open only while a preview is prepared and shown; closing discards its records.
class AnswerTable {
public:
    struct Record {
        QVariant caseno;
        QVariant name;
        QVariant result;
    };

    void open();
    void close();
    [[nodiscard]] bool isOpen() const { return open_; }

    // Starts a new record; it joins the table when posted. Throws output::ReportError when the table is
    // closed.
    void append();
    // Sets a field of the record being edited. Texts longer than the field are cut to its size.
    void setField(const QString& field, const QVariant& value);
    void post();

    [[nodiscard]] int recordCount() const { return static_cast<int>(records_.size()); }
    // The current record: the one last posted; none when the table is empty or closed.
    [[nodiscard]] std::optional<int> currentIndex() const;
    [[nodiscard]] const Record& record(int index) const { return records_.at(static_cast<size_t>(index)); }

    static constexpr int casenoSize = 20;
    static constexpr int nameSize = 100;

private:
    bool open_ = false;
    std::optional<Record> editing_;
    std::vector<Record> records_;
    std::optional<int> current_;
};

// The data source `frxtriage` over the answer table: fields caseno, name and result, the range
// running from the current record to the current record. It never closes its table.
class TriageDataSource final : public output::ReportDataSource {
public:
    explicit TriageDataSource(const AnswerTable& table)
        : table_(table) {}
    [[nodiscard]] QString userName() const override { return QStringLiteral("frxtriage"); }
    [[nodiscard]] QStringList fieldNames() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] QVariant value(int row, const QString& field) const override;

private:
    const AnswerTable& table_;
};

// The answer report as designed into the window: shown until a template file is loaded.
[[nodiscard]] output::ReportTemplate answerDesign();

// The window's names for the report windows: its settings, "result.fr3", "Zelmora AI".
[[nodiscard]] output::ReportWindowOptions answerReportOptions();

// The ask behind a report, as templates reach it: [AskedAt], [Kind], [Period], [Rows], [Model],
// [ServiceHost], [RequestHash] (the body's first 16 hex digits) and [AuditLine], all of them in one
// line. Every name is there, empty, when the answer came from no recorded ask.
[[nodiscard]] output::ReportVariables auditValues(const std::optional<history::Entry>& ask);

// Renders `answer` of `ask` through the template at `templatePath` to `path`, as PDF, HTML or RTF by
// its extension: the pages the preview exports. A sealed template is opened with the password in
// `password`; none is an error. Throws output::ReportError when the template is missing or cannot be
// read, or the file cannot be written. With the answer's figure check the figures not found are
// marked as in the preview; without it the footer gives the line the ask recorded. Needs a
// QGuiApplication.
void writeAnswerReport(const QString& templatePath, const QString& caseno, const QString& answer,
                       const std::optional<history::Entry>& ask, const QString& path,
                       const std::optional<QString>& password,
                       const std::optional<figures::FigureCheck>& check = std::nullopt);
// The name an export of the answer suggests, from the report kind and the period: one calendar month
// gives "trial-balance-2026-11", other ranges "trial-balance-2026-11-03-to-2026-12-15". Letters and
// digits of the kind only, lower case, words joined by hyphens.
[[nodiscard]] QString exportBaseName(const QString& kind, const QDate& from, const QDate& to);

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
