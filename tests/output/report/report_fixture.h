#pragma once

#include "output/report/data_source.h"
#include "output/report/report_engine.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Shared by the report tests: sample answers and the poppler tools that read the PDF files back.
namespace reporttest {

inline const QDateTime printTime{QDate(2026, 3, 14), QTime(9, 26, 53)};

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

// The one-record answer table with its data source, filled as the preview command fills it.
struct AnswerFixture {
    output::AnswerTable table;
    output::TriageDataSource triage{table};
    output::ReportEngine engine;

    AnswerFixture(const QString& caseno, const QString& answer) {
        engine.addDataSource(&triage);
        table.open();
        table.append();
        table.setField(QStringLiteral("caseno"), caseno);
        table.setField(QStringLiteral("result"), answer);
        table.post();
    }
};

inline QString run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdftotext output, pages separated by form feeds.
// Poppler wraps right-to-left runs in bidi embedding marks (dropped: they carry no text) and gives
// Arabic letters in their presentation forms (folded back to letters).
inline QString pdfText(const QString& path) {
    QString text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    text.remove(
        QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return text.normalized(QString::NormalizationForm_KC);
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
