#pragma once

#include "figures/figure_check.h"
#include "app/history/history.h"
#include "output/report/data_source.h"
#include "output/report/report_engine.h"
#include "output/report/report_export.h"
#include "output/report/report_template.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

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

// The title and author the report's outputs carry: "Zelmora AI".
[[nodiscard]] output::DocumentInfo answerDocument();

// Opens `table` for one report and closes it whichever way the caller leaves, discarding its record.
class AnswerTableSession {
public:
    explicit AnswerTableSession(AnswerTable& table)
        : table_(table) {
        table_.open();
    }
    ~AnswerTableSession() { table_.close(); }
    AnswerTableSession(const AnswerTableSession&) = delete;
    AnswerTableSession& operator=(const AnswerTableSession&) = delete;

private:
    AnswerTable& table_;
};

// Gives `engine` the figure check's expressions and returns the answer as the report prints it: with
// the check, its line and the figures not found marked; without, `line` alone (which may be empty)
// and the answer as it stands.
[[nodiscard]] QString applyFigureCheck(output::ReportEngine& engine, const QString& answer,
                                       const std::optional<figures::FigureCheck>& check,
                                       const QString& line = QString());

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

} // namespace app
