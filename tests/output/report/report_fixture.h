#pragma once

#include "output/report/data_source.h"
#include "output/report/report_engine.h"
#include "output/report/template_io.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// Shared by the report tests: a design and a data source of their own, sample texts, and the poppler
// tools that read the PDF files back.
namespace reporttest {

inline const QDateTime printTime{QDate(2026, 3, 14), QTime(9, 26, 53)};

// The report windows keep their settings under the user's configuration, and the preview suggests
// the user's documents folder: a test keeps both inside `folder`, a folder of its own.
inline void keepUserFilesIn(const QString& folder) {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

// One short Arabic answer, as the service writes it.
inline QString shortArabic() {
    return QStringLiteral("الخلاصة: ارتفعت المبيعات في الربع الأول بنسبة ١٢٪ مقارنة بالربع السابق.");
}

// An answer of `paragraphs` numbered Arabic paragraphs of a few lines each.
inline QString longArabic(int paragraphs) {
    QStringList out;
    for (int i = 1; i <= paragraphs; ++i)
        out << QStringLiteral("الفقرة %1: تظهر الأرصدة أن حركة المخزون كانت مستقرة خلال الفترة، مع زيادة "
                              "طفيفة في المشتريات ونقص في المرتجعات، ويوصى بمراجعة الحسابات المدينة قبل "
                              "نهاية الشهر.")
                   .arg(i);
    return out.join(QLatin1Char('\n'));
}

// The data source `notes`: rows of a reference, an author and a body; a run prints every row.
class NotesSource final : public output::ReportDataSource {
public:
    struct Row {
        QVariant ref;
        QVariant author;
        QVariant body;
    };
    std::vector<Row> rows;

    [[nodiscard]] QString userName() const override { return QStringLiteral("notes"); }
    [[nodiscard]] QStringList fieldNames() const override {
        return {QStringLiteral("ref"), QStringLiteral("author"), QStringLiteral("body")};
    }
    [[nodiscard]] int rowCount() const override { return static_cast<int>(rows.size()); }
    [[nodiscard]] QVariant value(int row, const QString& field) const override {
        const Row& r = rows.at(static_cast<size_t>(row));
        return field == QLatin1String("ref") ? r.ref : field == QLatin1String("author") ? r.author : r.body;
    }
};

// The tests' design over `notes`: a title frame with the reference (Memo1), the author (Memo2) and the
// print time (Memo3); a data band whose body (Rich1) grows and breaks across pages; the page number
// (Memo4) in the footer.
inline const char* const sampleTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1">
  <page width="210" height="297" landscape="false" left="10" top="10" right="10" bottom="10"/>
  <band kind="report-title" name="ReportTitle1" height="30" stretch="false">
    <frame name="Shape1" x="0" y="0" width="190" height="26" radius="3" line-width="0.4"/>
    <text name="Memo1" x="4" y="3" width="110" height="8" font-family="Tahoma" font-size="11" bold="true"
          align="left" valign="center" direction="ltr">[notes.&quot;ref&quot;]</text>
    <text name="Memo2" x="4" y="14" width="110" height="8" font-family="Tahoma" font-size="10"
          align="left" valign="center" direction="ltr">[notes.&quot;author&quot;]</text>
    <text name="Memo3" x="116" y="3" width="70" height="8" font-family="Tahoma" font-size="10"
          align="right" valign="center" direction="ltr">[Date] [Time]</text>
  </band>
  <band kind="master-data" name="MasterData1" height="12" data-source="notes" stretch="true">
    <rich-text name="Rich1" x="0" y="2" width="190" height="8" field="body" font-family="Tahoma"
               font-size="10" bold="true" align="center" valign="top" direction="auto" stretch="true"/>
  </band>
  <band kind="page-footer" name="PageFooter1" height="8" stretch="false">
    <text name="Memo4" x="130" y="1" width="60" height="6" font-family="Tahoma" font-size="10"
          align="right" valign="center" direction="ltr">[Page#]</text>
  </band>
</report>
)";

inline output::ReportTemplate sampleDesign() {
    const auto read = output::readTemplate(sampleTemplate);
    if (!read.errors.isEmpty())
        qFatal("the sample template does not read: %s", qPrintable(read.errors.join('\n')));
    return read.reportTemplate;
}

// An engine on the sample design with one note, as a program would fill it.
struct NotesFixture {
    NotesSource notes;
    output::ReportEngine engine{sampleDesign()};

    NotesFixture(const QString& ref, const QString& body) {
        notes.rows.push_back({ref, QVariant(), body});
        engine.addDataSource(&notes);
    }
};

inline QString run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdftotext output as a reader's search and copy see it, pages separated by form feeds. Poppler wraps
// right-to-left runs in bidi embedding marks, dropped here as they carry no text.
inline QString pdfTextAsIs(const QString& path) {
    QString text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    text.remove(
        QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return text;
}

// The same with presentation forms folded back to letters, for PDFs other programs made.
inline QString pdfText(const QString& path) {
    return pdfTextAsIs(path).normalized(QString::NormalizationForm_KC);
}

inline int pdfPages(const QString& path) {
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The Arabic words of `text` in reading order: runs of Arabic letters. Digits and punctuation are left
// out, as readers place those neutral characters differently around right-to-left runs.
inline QStringList arabicWords(const QString& text) {
    QStringList out;
    static const QRegularExpression word(QStringLiteral("[\\x{0621}-\\x{064A}]+"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

// Words of `text`, whitespace ignored: layout may break lines anywhere between words.
inline QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace reporttest
