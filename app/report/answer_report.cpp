/*
 * Builds one answer's printed report and writes it to a file. AnswerTable keeps records that are
 * edited one at a time through append, setField and post, and TriageDataSource shows the engine
 * only the table's current record, as one row with the fields caseno, name and result.
 * answerDesign lays out a title band, a stretching data band bound to the source named frxtriage,
 * and a footer whose audit and figure-check variables are filled by auditValues and
 * applyFigureCheck. writeAnswerReport picks an exporter from the path's suffix and hands the
 * source, variables and password prompt to an engine. It then loads the template, posts one
 * record, prepares the report and writes it.
 */
#include "app/report/answer_report.h"

#include "app/ask/ask_texts.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"

#include <QFileInfo>

#include <exception>

namespace app {

using output::Band;
using output::BandKind;
using output::ObjectKind;
using output::ReportError;
using output::ReportObject;
using output::ReportTemplate;
using output::TextDirection;

// Opening drops every stored record, any unposted edit and the current position, so a reopened
// table starts empty with no row to show.
void AnswerTable::open() {
    open_ = true;
    records_.clear();
    editing_.reset();
    current_.reset();
}

void AnswerTable::close() {
    open_ = false;
    records_.clear();
    editing_.reset();
    current_.reset();
}

// Throws while the table is closed; otherwise starts a blank record, silently discarding one that
// was appended but never posted.
void AnswerTable::append() {
    if (!open_)
        throw ReportError("The answer table is not open");
    editing_ = Record{};
}

// Only the three known field names are accepted, and only between append and post; anything else
// throws.
void AnswerTable::setField(const QString& field, const QVariant& value) {
    if (!editing_)
        throw ReportError("The answer table has no record being edited");
    // Truncates the value's text to size characters and keeps null as null; with size 3, "ABCDE"
    // is stored as "ABC".
    const auto cut = [&value](int size) {
        return value.isNull() ? QVariant() : QVariant(value.toString().left(size));
    };
    if (field == QLatin1String("caseno"))
        editing_->caseno = cut(casenoSize);
    else if (field == QLatin1String("name"))
        editing_->name = cut(nameSize);
    else if (field == QLatin1String("result"))
        editing_->result = value.isNull() ? QVariant() : QVariant(value.toString());
    else
        throw ReportError("The answer table has no field " + field.toStdString());
}

// Copies the edited record into the list and makes it current; after the third post the current
// index is 2.
void AnswerTable::post() {
    if (!editing_)
        throw ReportError("The answer table has no record being edited");
    records_.push_back(*editing_);
    editing_.reset();
    current_ = recordCount() - 1;
}

// A closed table reports no current record even if current_ still holds an index.
std::optional<int> AnswerTable::currentIndex() const {
    return open_ ? current_ : std::nullopt;
}

QStringList TriageDataSource::fieldNames() const {
    return {QStringLiteral("caseno"), QStringLiteral("name"), QStringLiteral("result")};
}

// The source has one row while a record is current and none otherwise.
int TriageDataSource::rowCount() const {
    return table_.currentIndex() ? 1 : 0;
}

// Any row but 0, no current record, or an unknown field gives a null QVariant.
QVariant TriageDataSource::value(int row, const QString& field) const {
    const auto current = table_.currentIndex();
    if (row != 0 || !current)
        return {};
    const auto& r = table_.record(*current);
    if (field == QLatin1String("caseno"))
        return r.caseno;
    if (field == QLatin1String("name"))
        return r.name;
    if (field == QLatin1String("result"))
        return r.result;
    return {};
}

namespace {

// Every plain text object is built here, so all of them share left-to-right direction.
ReportObject textObject(const QString& name, const QRectF& geometry, const QString& text,
                        Qt::Alignment alignment, double pointSize, bool bold = false) {
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = name;
    o.geometry = geometry;
    o.text = text;
    o.alignment = alignment;
    o.font.pointSize = pointSize;
    o.font.bold = bold;
    // Case number, print time and page number run left to right whatever the answer's direction.
    o.direction = TextDirection::LeftToRight;
    return o;
}

} // namespace

// Memo1 and Memo2 refer to the data source by the same name that the data band binds below, so the
// two names must stay in step.
ReportTemplate answerDesign() {
    ReportTemplate t;

    Band title;
    title.kind = BandKind::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.height = 30.0;
    ReportObject frame;
    frame.kind = ObjectKind::Frame;
    frame.name = QStringLiteral("Shape1");
    frame.geometry = QRectF(0.0, 0.0, 190.0, 26.0);
    frame.cornerRadius = 3.0;
    frame.lineWidth = 0.4;
    title.objects.push_back(frame);
    title.objects.push_back(textObject(QStringLiteral("Memo1"), QRectF(4.0, 3.0, 110.0, 8.0),
                                       QStringLiteral("[frxtriage.\"caseno\"]"),
                                       Qt::AlignLeft | Qt::AlignVCenter, 11.0, true));
    title.objects.push_back(textObject(QStringLiteral("Memo2"), QRectF(4.0, 14.0, 110.0, 8.0),
                                       QStringLiteral("[frxtriage.\"name\"]"),
                                       Qt::AlignLeft | Qt::AlignVCenter, 10.0));
    title.objects.push_back(textObject(QStringLiteral("Memo3"), QRectF(116.0, 3.0, 70.0, 8.0),
                                       QStringLiteral("[Date] [Time]"), Qt::AlignRight | Qt::AlignVCenter,
                                       10.0));
    t.bands.push_back(title);

    Band data;
    data.kind = BandKind::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.height = 12.0;
    data.dataSource = QStringLiteral("frxtriage");
    // Stretching lets the band, and the rich text inside it, grow to the answer's length instead
    // of clipping it at the design height.
    data.stretch = true;
    ReportObject rich;
    rich.kind = ObjectKind::RichText;
    rich.name = QStringLiteral("Rich1");
    rich.geometry = QRectF(0.0, 2.0, 190.0, 8.0);
    rich.field = QStringLiteral("result");
    rich.font.pointSize = 10.0;
    rich.font.bold = true;
    rich.alignment = Qt::AlignHCenter | Qt::AlignTop;
    // Paragraphs take their direction from their first letter; neutral ones run right to left.
    rich.direction = TextDirection::Auto;
    rich.stretch = true;
    data.objects.push_back(rich);
    t.bands.push_back(data);

    Band footer;
    footer.kind = BandKind::PageFooter;
    footer.name = QStringLiteral("PageFooter1");
    footer.height = 13.0;
    // The audit line: which ask this answer came from, down to its request body's hash.
    footer.objects.push_back(textObject(QStringLiteral("Memo5"), QRectF(0.0, 1.0, 190.0, 5.0),
                                        QStringLiteral("[AuditLine]"), Qt::AlignLeft | Qt::AlignVCenter,
                                        7.0));
    // How many of the answer's figures were found in the data sent.
    footer.objects.push_back(textObject(QStringLiteral("Memo6"), QRectF(0.0, 7.0, 128.0, 5.0),
                                        QStringLiteral("[FiguresChecked]"), Qt::AlignLeft | Qt::AlignVCenter,
                                        9.0));
    footer.objects.push_back(textObject(QStringLiteral("Memo4"), QRectF(130.0, 7.0, 60.0, 5.0),
                                        QStringLiteral("[Page#]"), Qt::AlignRight | Qt::AlignVCenter, 10.0));
    t.bands.push_back(footer);
    return t;
}

output::DocumentInfo answerDocument() {
    return {QStringLiteral("Zelmora AI"), QStringLiteral("Zelmora AI")};
}

// Without an ask, every variable is an empty string, so the footer's audit line prints blank. The
// kind and period always appear in the line, while rows, model, host and hash appear only when
// non-empty.
output::ReportVariables auditValues(const std::optional<history::Entry>& ask) {
    QString askedAt, kind, period, rows, model, host, hash, line;
    if (ask) {
        askedAt = ask->askedAtText();
        kind = reportKindName(ask->kind);
        period = ask->from.toString(Qt::ISODate) + QStringLiteral(" to ") + ask->to.toString(Qt::ISODate);
        // A summary request reports only the rows in range (0 if unknown). Otherwise 500 rows sent
        // of 1200 in range gives the "of" form, and 500 of 500 gives "500 rows, full".
        if (ask->form == RequestForm::Summary)
            rows = QStringLiteral("summary of %1 rows").arg(grouped(ask->rowsInRange.value_or(0)));
        else if (ask->rows && ask->rowsInRange && *ask->rowsInRange > *ask->rows)
            rows = QStringLiteral("%1 of %2 rows").arg(grouped(*ask->rows), grouped(*ask->rowsInRange));
        else if (ask->rows)
            rows = QStringLiteral("%1 rows, full").arg(grouped(*ask->rows));
        model = ask->model;
        host = ask->serviceHost;
        hash = ask->shortHash();
        QStringList parts{QStringLiteral("Asked ") + askedAt, kind + QLatin1Char(' ') + period};
        for (const QString& part : {rows, model, host})
            if (!part.isEmpty())
                parts << part;
        if (!hash.isEmpty())
            parts << QStringLiteral("request ") + hash;
        line = parts.join(QStringLiteral(" · "));
    }
    return {{QStringLiteral("AskedAt"), askedAt},  {QStringLiteral("Kind"), kind},
            {QStringLiteral("Period"), period},    {QStringLiteral("Rows"), rows},
            {QStringLiteral("Model"), model},      {QStringLiteral("ServiceHost"), host},
            {QStringLiteral("RequestHash"), hash}, {QStringLiteral("AuditLine"), line}};
}

// Letters and digits are lowercased and the runs between them become words joined by hyphens, so
// "Trial Balance" becomes "trial-balance". A kind with no letters or digits becomes "answer", and
// an invalid date leaves the name with no date part.
QString exportBaseName(const QString& kind, const QDate& from, const QDate& to) {
    QStringList words;
    QString word;
    // The trailing space flushes the last word; without it the final word would be lost.
    for (const QChar c : kind + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    QString name = words.isEmpty() ? QStringLiteral("answer") : words.join(QLatin1Char('-'));
    if (!from.isValid() || !to.isValid())
        return name;
    // The range counts as a whole month only when it starts on day 1 and ends the day before the
    // same day of the next month. Such a range gives the yyyy-MM form; any other range spells out
    // both ISO dates.
    const bool wholeMonth = from.day() == 1 && to == from.addMonths(1).addDays(-1);
    return name + QLatin1Char('-') +
           (wholeMonth ? from.toString(QStringLiteral("yyyy-MM"))
                       : from.toString(Qt::ISODate) + QStringLiteral("-to-") + to.toString(Qt::ISODate));
}

// With a check, its own line and the list of figures not found are used, and those figures are
// marked in the answer. Without one, the given line is used, the list is empty and the answer
// comes back unchanged.
QString applyFigureCheck(output::ReportEngine& engine, const QString& answer,
                         const std::optional<figures::FigureCheck>& check, const QString& line) {
    engine.setVariable(QStringLiteral("FiguresChecked"), check ? check->line() : line);
    engine.setVariable(QStringLiteral("FiguresNotFound"),
                       check ? check->notFound().join(QStringLiteral(", ")) : QString());
    return check ? figures::markNotFound(answer, *check) : answer;
}

void writeAnswerReport(const QString& templatePath, const QString& caseno, const QString& answer,
                       const std::optional<history::Entry>& ask, const QString& path,
                       const std::optional<QString>& password,
                       const std::optional<figures::FigureCheck>& check) {
    // The suffix is compared in lowercase, and "htm" also takes the html exporter. If several
    // exporters match, the last one wins.
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::unique_ptr<output::ReportExporter> exporter;
    for (auto& candidate : output::reportExporters(answerDocument()))
        if (candidate->suffix() == suffix ||
            (suffix == QLatin1String("htm") && candidate->suffix() == QLatin1String("html")))
            exporter = std::move(candidate);
    if (!exporter)
        throw ReportError(
            QStringLiteral("%1: the report is written as .pdf, .html or .rtf").arg(path).toStdString());

    output::ReportEngine engine;
    AnswerTable table;
    const TriageDataSource triage(table);
    // The engine receives only a pointer, so triage has to stay alive through prepare below.
    engine.addDataSource(&triage);
    engine.setVariables(auditValues(ask));
    // Without the check (a report made from the history) the line is the one the ask recorded.
    const QString shown =
        applyFigureCheck(engine, answer, check, ask && ask->figureCheck ? *ask->figureCheck : QString());
    // The prompt runs only for a sealed template. Without a password it throws a message naming
    // the environment variable, rather than returning no password.
    engine.setPasswordPrompt([&password](const QString& sealed) -> std::optional<output::TemplatePassword> {
        if (!password)
            throw ReportError(QStringLiteral("%1 is sealed: its password goes into ZELMORA_TEMPLATE_PASSWORD")
                                  .arg(sealed)
                                  .toStdString());
        return output::TemplatePassword(*password);
    });
    if (!engine.loadFromFile(templatePath))
        throw ReportError(
            QStringLiteral("The report template %1 is missing").arg(templatePath).toStdString());
    // The record is posted only after the template has loaded, inside a session on the table, so
    // the data source sees exactly one current row.
    const AnswerTableSession session(table);
    table.append();
    table.setField(QStringLiteral("caseno"), caseno);
    // A null answer is replaced by an empty string so that the result field holds text rather than
    // a null value.
    table.setField(QStringLiteral("result"), shown.isNull() ? QString(QLatin1String("")) : shown);
    table.post();
    // prepare renders the report from the loaded template and the one posted record; the chosen
    // exporter then writes it to the path.
    exporter->write(engine.prepare(), path);
}

} // namespace app
