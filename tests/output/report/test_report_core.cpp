#include "output/report/page_model.h"
#include "output/report/report_engine.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "output/report/report_layout.h"
#include "output/report/template_io.h"
#include "tests/output/report/report_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cctype>

Q_DECLARE_METATYPE(output::ReportTemplate)

using namespace output;
using namespace reporttest;

class TestReportCore : public QObject {
    Q_OBJECT
private slots:
    void sampleLayout_data();
    void sampleLayout();
    void pdfReadsInOrder_data();
    void pdfReadsInOrder();
    void fieldValuesAreNotEvaluated();
    void headerOnEveryLandscapePage();
    void everyRowOfTheRange();
    void designPage();
    void templateRoundTrip_data();
    void templateRoundTrip();
    void malformedTemplate_data();
    void malformedTemplate();
    void unreadableTemplate_data();
    void unreadableTemplate();
    void missingTemplate();
    void htmlExport();
    void rtfExport();
    void exportsOpenInReaders_data();
    void exportsOpenInReaders();
    void exportsKeepWordsWhole_data();
    void exportsKeepWordsWhole();

private:
    QTemporaryDir dir_;
};

namespace {

constexpr int threePages = 44;

// The lines of one object on one page.
QStringList objectLines(const Page& page, const QString& object) {
    QStringList out;
    for (const auto& line : page.lines)
        if (line.objectName == object)
            out << line.text;
    return out;
}

QStringList allAnswerWords(const ReportPages& pages) {
    QStringList out;
    for (const auto& page : pages.pages)
        for (const auto& line : objectLines(page, QStringLiteral("Rich1")))
            out << words(line);
    return out;
}

} // namespace

void TestReportCore::sampleLayout_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("pageCount");
    QTest::newRow("short Arabic") << shortArabic() << 1;
    QTest::newRow("three pages of Arabic") << longArabic(threePages) << 3;
    QTest::newRow("English") << QStringLiteral("Sales rose by 12% in the first quarter.") << 1;
    QTest::newRow("empty answer") << QString() << 1;
    QTest::newRow("one word longer than the page is wide") << QString(400, QLatin1Char('x')) << 1;
}

// The sample design: title frame with reference and print time on page one, every line of the body
// once and in order, never under the page footer, and the page number on every page.
void TestReportCore::sampleLayout() {
    QFETCH(QString, answer);
    QFETCH(int, pageCount);
    NotesFixture f(QStringLiteral("Caseno "), answer);
    const ReportPages pages = f.engine.prepare(printTime);

    QVERIFY2(pages.errors.isEmpty(), qPrintable(pages.errors.join('\n')));
    QCOMPARE(static_cast<int>(pages.pages.size()), pageCount);
    // Every character once and in order; lines may break inside a word too long for the line.
    QCOMPARE(allAnswerWords(pages).join(QString()), words(answer).join(QString()));
    for (size_t i = 0; i < pages.pages.size(); ++i) {
        const Page& page = pages.pages[i];
        QCOMPARE(page.size, QSizeF(210.0, 297.0));
        QCOMPARE(objectLines(page, QStringLiteral("Memo4")), QStringList{QString::number(i + 1)});
        const double footerTop = 297.0 - 10.0 - 8.0;
        for (const auto& line : page.lines) {
            QVERIFY(line.rect.left() >= 10.0 - 1e-6 && line.rect.right() <= 200.0 + 1e-6);
            if (line.objectName == QLatin1String("Rich1")) {
                QVERIFY2(line.rect.bottom() <= footerTop + 1e-6, qPrintable(line.text));
                QVERIFY(line.font.bold);
                QCOMPARE(line.font.pointSize, 10.0);
                QCOMPARE(line.alignment, Qt::AlignHCenter);
            }
        }
        QCOMPARE(page.frames.size(), i == 0 ? size_t(1) : size_t(0));
    }
    const Page& first = pages.pages.front();
    QCOMPARE(objectLines(first, QStringLiteral("Memo1")), QStringList{QStringLiteral("Caseno")});
    QCOMPARE(objectLines(first, QStringLiteral("Memo2")), QStringList{QString()});
    const QLocale locale;
    QCOMPARE(objectLines(first, QStringLiteral("Memo3")),
             QStringList{locale.toString(printTime.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(printTime.time(), QLocale::ShortFormat)});
    // The answer starts below the title frame.
    for (const auto& line : first.lines)
        if (line.objectName == QLatin1String("Rich1"))
            QVERIFY(line.rect.top() >= first.frames.front().rect.bottom());
}

void TestReportCore::pdfReadsInOrder_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("pageCount");
    QTest::newRow("short") << shortArabic() << 1;
    QTest::newRow("three pages") << longArabic(threePages) << 3;
    QTest::newRow("ligatures in both scripts")
        << QStringLiteral("Office fiscal affairs: الأول لا إلا لأن (final) الإجمالي ١٢٪") << 1;
    QTest::newRow("vowel marks") << QStringLiteral("المُحَاسَبَةُ الماليَّة لِلشَّرِكَةِ") << 1;
}

// The PDF as a reader's search and copy see it: its page count, the case number, the page numbers,
// and the words exactly as typed, in reading order: letters, never the presentation forms or
// ligatures the font draws them with (vowel marks are left out of the text layer).
void TestReportCore::pdfReadsInOrder() {
    QFETCH(QString, answer);
    QFETCH(int, pageCount);
    NotesFixture f(QStringLiteral("Caseno "), answer);
    const ReportPages pages = f.engine.prepare(printTime);
    const QString path = dir_.filePath(QStringLiteral("answer-%1.pdf").arg(pageCount));
    exportPdf(pages, path);

    QCOMPARE(pdfPages(path), pageCount);
    const QStringList pdfPagesText = pdfTextAsIs(path).split(QLatin1Char('\f'));
    QVERIFY(pdfPagesText.size() >= pageCount);
    QVERIFY(pdfPagesText[0].contains(QLatin1String("Caseno")));
    for (int i = 0; i < pageCount; ++i) {
        const QStringList lines = pdfPagesText[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last().trimmed(), QString::number(i + 1));
    }
    const QString all = pdfPagesText.join(QLatin1Char('\n'));
    static const QRegularExpression presentationForms(
        QStringLiteral("[\\x{FB00}-\\x{FB06}\\x{FB50}-\\x{FDFF}\\x{FE70}-\\x{FEFF}]"));
    QVERIFY2(!all.contains(presentationForms), qPrintable(all));
    // Letters with the vowel marks dropped, as a search is typed.
    const auto searchedWords = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("[\\x{064B}-\\x{0652}]")));
        static const QRegularExpression word(QStringLiteral("[\\x{0621}-\\x{064A}]+"));
        QStringList out;
        for (auto it = word.globalMatch(text); it.hasNext();)
            out << it.next().captured();
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(searchedWords(all), searchedWords(answer));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    QStringList typedLatin;
    for (auto it = latin.globalMatch(answer); it.hasNext();)
        typedLatin << it.next().captured();
    for (const QString& word : typedLatin)
        QVERIFY2(all.contains(word), qPrintable(word + QLatin1String(" in ") + all));
}

// A value is printed as it stands: brackets in the answer are text, never expressions.
void TestReportCore::fieldValuesAreNotEvaluated() {
    const QString answer = QStringLiteral("[Page#] [Date] [notes.\"ref\"] <b>&amp;</b>");
    NotesFixture f(QStringLiteral("[Time]"), answer);
    const ReportPages pages = f.engine.prepare(printTime);
    QVERIFY(pages.errors.isEmpty());
    QCOMPARE(objectLines(pages.pages[0], QStringLiteral("Rich1")), QStringList{answer});
    QCOMPARE(objectLines(pages.pages[0], QStringLiteral("Memo1")), QStringList{QStringLiteral("[Time]")});
}

// A loaded template with a page header: it repeats under the title on every page, knows the page
// count, and a landscape page stays landscape in the PDF.
void TestReportCore::headerOnEveryLandscapePage() {
    ReportTemplate t = sampleDesign();
    t.page.landscape = true;
    ReportObject header;
    header.name = QStringLiteral("Memo5");
    header.geometry = QRectF(0.0, 0.0, 100.0, 6.0);
    header.text = QStringLiteral("Page [Page#] of [TotalPages#]");
    Band band{BandKind::PageHeader, QStringLiteral("PageHeader1"), 8.0, QString(), false, {header}};
    t.bands.insert(t.bands.begin() + 1, band);
    for (auto& b : t.bands)
        for (auto& o : b.objects)
            o.geometry.setWidth(std::min(o.geometry.width(), 277.0 - o.geometry.left()));

    NotesFixture f(QStringLiteral("Caseno "), longArabic(threePages));
    f.engine.setReportTemplate(t);
    const ReportPages pages = f.engine.prepare(printTime);
    QVERIFY(pages.pages.size() > 3);
    const QString total = QString::number(pages.pages.size());
    for (size_t i = 0; i < pages.pages.size(); ++i) {
        const Page& page = pages.pages[i];
        QCOMPARE(page.size, QSizeF(297.0, 210.0));
        const QStringList header = objectLines(page, QStringLiteral("Memo5"));
        QCOMPARE(header, QStringList{QStringLiteral("Page %1 of %2").arg(i + 1).arg(total)});
        double headerBottom = 0.0;
        for (const auto& line : page.lines)
            if (line.objectName == QLatin1String("Memo5"))
                headerBottom = line.rect.bottom();
        for (const auto& line : page.lines)
            if (line.objectName == QLatin1String("Rich1"))
                QVERIFY(line.rect.top() >= headerBottom);
    }
    QCOMPARE(allAnswerWords(pages).join(QString()), words(longArabic(threePages)).join(QString()));

    const QString path = dir_.filePath(QStringLiteral("landscape.pdf"));
    exportPdf(pages, path);
    QCOMPARE(pdfPages(path), static_cast<int>(pages.pages.size()));
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595 pts"))),
             qPrintable(info));
}

// The data band prints once for each row of its source's range, in order; a field outside the band
// shows the range's first row.
void TestReportCore::everyRowOfTheRange() {
    NotesFixture f(QStringLiteral("A-1"), QStringLiteral("first answer"));
    f.notes.rows.push_back({QStringLiteral("A-2"), QVariant(), QStringLiteral("second answer")});
    const ReportPages pages = f.engine.prepare(printTime);
    QCOMPARE(allAnswerWords(pages), words(QStringLiteral("first answer second answer")));
    QCOMPARE(objectLines(pages.pages[0], QStringLiteral("Memo1")), QStringList{QStringLiteral("A-1")});

    f.notes.rows.clear();
    const ReportPages empty = f.engine.prepare(printTime);
    QVERIFY(empty.errors.isEmpty());
    QCOMPARE(empty.pages.size(), size_t(1)); // title and footer still print
    QVERIFY(allAnswerWords(empty).isEmpty());
    QCOMPARE(objectLines(empty.pages[0], QStringLiteral("Memo1")), QStringList{QString()});
}

// What the designer draws: every band under its caption strip, objects where they sit in their band,
// expressions as written and a rich text as its field, nothing looked up.
void TestReportCore::designPage() {
    ReportTemplate t = sampleDesign();
    t.bands[2].objects[0].text = QStringLiteral("[Nope] [Page#]");
    const DesignPage design = layoutDesign(t);
    QCOMPARE(design.bandTops.size(), t.bands.size());
    double top = t.page.topMargin;
    for (size_t b = 0; b < t.bands.size(); ++b) {
        top += designCaptionHeight;
        QCOMPARE(design.bandTops[b], top);
        top += t.bands[b].height;
    }
    QCOMPARE(objectLines(design.page, QStringLiteral("Memo1")),
             QStringList{QStringLiteral("[notes.\"ref\"]")});
    QCOMPARE(objectLines(design.page, QStringLiteral("Rich1")), QStringList{QStringLiteral("[body]")});
    QCOMPARE(objectLines(design.page, QStringLiteral("Memo4")),
             QStringList{QStringLiteral("[Nope] [Page#]")});
    QCOMPARE(design.page.frames.size(), size_t(1));
    QCOMPARE(design.page.frames[0].rect, QRectF(10.0, design.bandTops[0], 190.0, 26.0));
    for (const auto& line : design.page.lines) {
        const size_t b = line.objectName == QLatin1String("Rich1")   ? 1
                         : line.objectName == QLatin1String("Memo4") ? 2
                                                                     : 0;
        const auto& objects = t.bands[b].objects;
        const auto object = std::find_if(objects.begin(), objects.end(),
                                         [&](const ReportObject& o) { return o.name == line.objectName; });
        QVERIFY(object != objects.end());
        const QRectF box = object->geometry.translated(10.0, design.bandTops[b]);
        QVERIFY2(box.contains(line.rect.center()), qPrintable(line.objectName));
    }
    QCOMPARE(design.page.size, QSizeF(210.0, 297.0));

    // Bands taller than the paper make the page longer rather than hiding what does not fit.
    t.bands[1].height = 400.0;
    QCOMPARE(layoutDesign(t).page.size.height(), 10.0 + 3 * designCaptionHeight + 30.0 + 400.0 + 8.0 + 10.0);
}

void TestReportCore::templateRoundTrip_data() {
    QTest::addColumn<ReportTemplate>("reportTemplate");
    QTest::newRow("built-in design") << sampleDesign();
    QTest::newRow("empty") << emptyTemplate();

    ReportTemplate t = sampleDesign();
    t.page = PageSetup{148.0, 210.0, true, 12.5, 7.0, 8.0, 15.25};
    ReportObject o;
    o.name = QStringLiteral("Memo9");
    o.geometry = QRectF(1.5, 2.25, 50.0, 6.0);
    o.text = QStringLiteral("  رقم الحالة: [notes.\"ref\"] <&> \"q\" ]] [[ \n second line ");
    o.font = TextFont{QStringLiteral("Noto Naskh Arabic"), 12.5, true, true};
    o.alignment = Qt::AlignRight | Qt::AlignBottom;
    o.direction = TextDirection::RightToLeft;
    o.wordWrap = false;
    o.stretch = true;
    Band header{BandKind::PageHeader, QStringLiteral("PageHeader1"), 12.0, QString(), false, {o}};
    t.bands.insert(t.bands.begin() + 1, header);
    QTest::newRow("every property changed") << t;
}

void TestReportCore::templateRoundTrip() {
    QFETCH(ReportTemplate, reportTemplate);
    const auto read = readTemplate(writeTemplate(reportTemplate));
    QVERIFY2(read.errors.isEmpty(), qPrintable(read.errors.join('\n')));
    QCOMPARE(read.reportTemplate, reportTemplate);

    // Through the file, as the preview's save and the next load do.
    ReportEngine engine;
    engine.setReportTemplate(reportTemplate);
    const QString path = dir_.filePath(QStringLiteral("roundtrip.fr3"));
    engine.saveToFile(path);
    ReportEngine other;
    QVERIFY(other.loadFromFile(path));
    QCOMPARE(other.reportTemplate(), reportTemplate);
    QCOMPARE(other.fileName(), path);
}

void TestReportCore::malformedTemplate_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("bands");
    QTest::addColumn<bool>("prepares");

    const QByteArray sound = writeTemplate(sampleDesign());
    const auto firstFooter = sound.indexOf("<band kind=\"page-footer\"");
    QTest::newRow("cut short") << sound.left(firstFooter + 30) << QStringLiteral("line") << 2 << true;
    QByteArray badNumber = sound;
    badNumber.replace("height=\"12\"", "height=\"twelve\"");
    QTest::newRow("bad number") << badNumber << QStringLiteral("bad value \"twelve\" for height") << 3
                                << true;
    QByteArray badKind = sound;
    badKind.replace("kind=\"page-footer\"", "kind=\"script\"");
    QTest::newRow("unknown band kind")
        << badKind << QStringLiteral("unknown band kind \"script\"") << 2 << true;
    QByteArray badObject = sound;
    badObject.replace("<frame ", "<script ");
    QTest::newRow("unknown object") << badObject << QStringLiteral("unknown object <script>") << 3 << true;
    QByteArray badExpression = sound;
    badExpression.replace("[Page#]", "[Shell(&quot;rm&quot;)]");
    QTest::newRow("unknown expression")
        << badExpression << QStringLiteral("unknown expression [Shell(\"rm\")]") << 3 << true;
    QByteArray badSource = sound;
    badSource.replace("data-source=\"notes\"", "data-source=\"orders\"");
    QTest::newRow("unknown data source")
        << badSource << QStringLiteral("unknown data source \"orders\"") << 3 << true;
    QByteArray badField = sound;
    badField.replace("field=\"body\"", "field=\"password\"");
    QTest::newRow("unknown field") << badField << QStringLiteral("has no field \"password\"") << 3 << true;
}

// A template with faults loads what it can and names each fault; the report still prepares.
void TestReportCore::malformedTemplate() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(int, bands);
    QFETCH(bool, prepares);
    const QString path = dir_.filePath(QStringLiteral("malformed.fr3"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    QVERIFY(f.engine.loadFromFile(path));
    QCOMPARE(static_cast<int>(f.engine.reportTemplate().bands.size()), bands);
    const ReportPages pages = f.engine.prepare(printTime);
    const QString errors = (f.engine.loadErrors() + pages.errors).join('\n');
    QVERIFY2(errors.contains(error), qPrintable(errors));
    QCOMPARE(!pages.pages.empty(), prepares);
}

void TestReportCore::unreadableTemplate_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not XML") << QByteArray("\x01\x02 object frxReport1: TfrxReport");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another XML document") << QByteArray("<?xml version=\"1.0\"?><html><body/></html>");
}

// A file that is there but is no template throws, and the report stays cleared.
void TestReportCore::unreadableTemplate() {
    QFETCH(QByteArray, content);
    const QString path = dir_.filePath(QStringLiteral("unreadable.fr3"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    QVERIFY_THROWS_EXCEPTION(ReportError, f.engine.loadFromFile(path));
    QVERIFY(f.engine.reportTemplate().isEmpty());
    QVERIFY(f.engine.fileName().isEmpty());
    QVERIFY(f.engine.prepare(printTime).pages.empty());

    // A folder in the template's place cannot be opened either.
    const QString folder = dir_.filePath(QStringLiteral("folder.fr3"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY_THROWS_EXCEPTION(ReportError, f.engine.loadFromFile(folder));
}

void TestReportCore::missingTemplate() {
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    QVERIFY(!f.engine.loadFromFile(dir_.filePath(QStringLiteral("nowhere/sample.fr3"))));
    QVERIFY(f.engine.reportTemplate().isEmpty());
    const ReportPages pages = f.engine.prepare(printTime);
    QVERIFY(pages.pages.empty());
    QVERIFY(pages.errors.isEmpty());
}

// The HTML file: self-contained, escaped as text, one box a page whose paragraphs flow: each answer
// paragraph whole (not a line each) with its direction and alignment, nothing placed absolutely, the
// page number in each page's footer.
void TestReportCore::htmlExport() {
    const QString answer = longArabic(threePages) + QStringLiteral("\n<script>alert(1)</script> & done");
    NotesFixture f(QStringLiteral("Caseno "), answer);
    const ReportPages pages = f.engine.prepare(printTime);
    const QString html = QString::fromUtf8(htmlDocument(pages, QStringLiteral("Notes <b>&</b> co")));
    QVERIFY(html.contains(QLatin1String("<title>Notes &lt;b&gt;&amp;&lt;/b&gt; co</title>")));
    QCOMPARE(html.count(QLatin1String("class=\"page\"")), static_cast<int>(pages.pages.size()));
    QVERIFY(!html.contains(QLatin1String("position:absolute")));
    QVERIFY(!html.contains(QLatin1String("<script>")));
    QVERIFY(html.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt; &amp; done")));
    QVERIFY(!html.contains(QLatin1String("src=\"http")) && !html.contains(QLatin1String("href=")));

    const QRegularExpression rtlParagraph(
        QStringLiteral("<p dir=\"rtl\" style=\"text-align:center;[^>]*>([^<]*)</p>"));
    QStringList paragraphs;
    for (auto it = rtlParagraph.globalMatch(html); it.hasNext();)
        paragraphs << it.next().captured(1);
    // Paragraphs broken by a page end are the only ones in two parts.
    QVERIFY(paragraphs.size() >= threePages &&
            paragraphs.size() < threePages + static_cast<int>(pages.pages.size()));
    QCOMPARE(words(paragraphs.join(QLatin1Char(' '))), words(longArabic(threePages)));
    QVERIFY(paragraphs.front().startsWith(QStringLiteral("الفقرة 1:")));
    QVERIFY(paragraphs.front().endsWith(QStringLiteral("الشهر.")));

    const QRegularExpression footer(
        QStringLiteral("<footer>\\s*<p dir=\"ltr\" style=\"text-align:right;[^>]*>(\\d+)</p>"));
    QStringList numbers;
    for (auto it = footer.globalMatch(html); it.hasNext();)
        numbers << it.next().captured(1);
    QCOMPARE(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

namespace {

// Reads the text of our RTF back: \uN escapes to characters, control words dropped, paragraphs as
// lines. Checks the groups balance on the way.
QStringList rtfParagraphs(const QByteArray& rtf, bool* balanced) {
    QStringList paragraphs;
    QString current;
    int depth = 0;
    int skipDepth = -1; // inside {\*\shpinst ...}: no text
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == skipDepth)
                skipDepth = -1;
            --depth;
        } else if (c == '\\') {
            const char n = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
            if (n == '\\' || n == '{' || n == '}') {
                if (skipDepth < 0)
                    current += QLatin1Char(n);
                ++i;
                continue;
            }
            if (n == '*') {
                skipDepth = depth;
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                ++k;
                while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])))
                    ++k;
            }
            const QByteArray param = rtf.mid(j, k - j);
            if (k < rtf.size() && rtf[k] == ' ')
                ++k;
            if (word == "u" && skipDepth < 0) {
                current += QChar(static_cast<char16_t>(static_cast<int16_t>(param.toInt())));
                if (k < rtf.size() && rtf[k] == '?')
                    ++k; // the \uc1 stand-in
            } else if (word == "par") {
                paragraphs << current;
                current.clear();
            }
            i = k - 1;
        } else if (c != '\n' && c != '\r' && skipDepth < 0 && depth > 0) {
            current += QLatin1Char(c);
        }
    }
    *balanced = depth == 0;
    return paragraphs;
}

} // namespace

// The RTF file: groups balanced, one section a page with its footer, paragraphs whole and flowing
// (no frames), Arabic ones right to left with the Arabic character set, and the text read back whole.
void TestReportCore::rtfExport() {
    const QString answer = longArabic(threePages) + QStringLiteral("\n{braces} \\backslash\\ 𝄞");
    NotesFixture f(QStringLiteral("Caseno "), answer);
    const ReportPages pages = f.engine.prepare(printTime);
    const QByteArray rtf = rtfDocument(pages);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.contains("\\fcharset178"));
    QCOMPARE(rtf.count("\\sectd"), static_cast<qsizetype>(pages.pages.size()));
    QCOMPARE(rtf.count("{\\footer "), static_cast<qsizetype>(pages.pages.size()));
    QVERIFY(!rtf.contains("\\posx") && !rtf.contains("\\absw"));
    bool balanced = false;
    const QStringList paragraphs = rtfParagraphs(rtf, &balanced);
    QVERIFY(balanced);
    const QString text = paragraphs.join(QLatin1Char('\n'));
    QCOMPARE(arabicWords(text), arabicWords(answer));
    QVERIFY(paragraphs.contains(QStringLiteral("{braces} \\backslash\\ 𝄞")));
    QVERIFY(paragraphs.contains(QStringLiteral("Caseno")));
    const auto whole = std::count_if(paragraphs.begin(), paragraphs.end(), [](const QString& p) {
        return p.startsWith(QStringLiteral("الفقرة")) && p.endsWith(QStringLiteral("الشهر."));
    });
    QVERIFY(whole >= threePages - static_cast<int>(pages.pages.size()));
    QVERIFY(rtf.contains("\\rtlpar\\qc\\sl-"));
}

void TestReportCore::exportsOpenInReaders_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("PDF") << QStringLiteral("pdf");
    QTest::newRow("HTML in Chromium") << QStringLiteral("html");
    QTest::newRow("RTF in LibreOffice") << QStringLiteral("rtf");
}

// Each export opened by a real reader and turned into PDF, whose text must hold the answer in
// reading order. Readers that are not installed skip their row.
void TestReportCore::exportsOpenInReaders() {
    QFETCH(QString, suffix);
    NotesFixture f(QStringLiteral("Caseno "), longArabic(threePages));
    const ReportPages pages = f.engine.prepare(printTime);
    QTemporaryDir out;
    // REPORT_KEEP=1 keeps the files for a look by eye.
    out.setAutoRemove(qEnvironmentVariableIsEmpty("REPORT_KEEP"));
    if (!out.autoRemove())
        qInfo() << "files kept in" << out.path();
    const QString file = out.filePath(QStringLiteral("answer.") + suffix);
    for (const auto& exporter : reportExporters())
        if (exporter->suffix() == suffix)
            exporter->write(pages, file);
    QVERIFY(QFile::exists(file));

    QString pdf = file;
    if (suffix == QLatin1String("html")) {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed");
        pdf = out.filePath(QStringLiteral("from-html.pdf"));
        run(chromium,
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
             QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + pdf,
             QUrl::fromLocalFile(file).toString()},
            120000);
    } else if (suffix == QLatin1String("rtf")) {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("LibreOffice is not installed");
        run(soffice,
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(out.filePath("lo")).toString(),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), out.path(), file},
            180000);
        pdf = out.filePath(QStringLiteral("answer.pdf"));
    }
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
    QCOMPARE(pdfPages(pdf), static_cast<int>(pages.pages.size()));
    // Chromium's and LibreOffice's PDFs map the lam-alef ligature back to its two letters in visual
    // order; both sides are folded to one order before comparing.
    const auto fold = [](QStringList list) {
        static const QRegularExpression lamAlef(
            QStringLiteral("\\x{0644}([\\x{0622}\\x{0623}\\x{0625}\\x{0627}])"));
        for (auto& w : list)
            w.replace(lamAlef, QStringLiteral("\\1") + QChar(0x0644));
        return list;
    };
    QCOMPARE(fold(arabicWords(pdfText(pdf))), fold(arabicWords(longArabic(threePages))));
}

namespace {

// `parts` joined without spaces: one word longer than a line.
QString oneWord(const QStringList& parts, const QString& joint) {
    return parts.join(joint);
}

// Lines of `object` that wrapped inside a word, and whether one of them is the last of its page.
struct InWordWraps {
    int count = 0;
    bool atPageEnd = false;
};
InWordWraps inWordWraps(const ReportPages& pages, const QString& object) {
    InWordWraps out;
    for (const auto& page : pages.pages) {
        const TextLine* last = nullptr;
        for (const auto& line : page.lines) {
            if (line.objectName != object)
                continue;
            if (!line.paragraphEnd && line.wrapSpace.isEmpty())
                ++out.count;
            last = &line;
        }
        if (last && !last->paragraphEnd && last->wrapSpace.isEmpty())
            out.atPageEnd = true;
    }
    return out;
}

} // namespace

void TestReportCore::exportsKeepWordsWhole_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("overAPageEnd"); // a page end falls inside a word
    const QStringList accounts{
        QStringLiteral("accounts"),          QStringLiteral("payable"),       QStringLiteral("receivable"),
        QStringLiteral("clearing"),          QStringLiteral("suspense"),      QStringLiteral("intercompany"),
        QStringLiteral("eliminations"),      QStringLiteral("consolidation"), QStringLiteral("adjustments"),
        QStringLiteral("reclassifications"), QStringLiteral("accruals"),      QStringLiteral("deferrals")};
    QTest::newRow("a long link")
        << QStringLiteral("The detail is at https://erp.example.com/reports/2025/trial-balance/"
                          "accounts-receivable/customer-ledger-detail?account=1100&period=2025-03&format=full"
                          "&include=closed-and-open-items&sort=posting-date&group=customer-and-region "
                          "for the auditors.")
        << false;
    QTest::newRow("hyphenated words")
        << QStringLiteral("Posted: ") + oneWord(accounts, QStringLiteral("-")) + QLatin1Char(' ') +
               oneWord(accounts, QStringLiteral("-and-")) + QStringLiteral(" by the controllers.")
        << false;
    QTest::newRow("words joined by slashes")
        << QStringLiteral("Check ") + oneWord(accounts, QStringLiteral("/")) + QStringLiteral(" and ") +
               oneWord(accounts, QStringLiteral(" / ")) + QStringLiteral(" today.")
        << false;
    QTest::newRow("Arabic words joined by slashes and hyphens")
        << QStringLiteral("راجع المبيعات/المشتريات/المرتجعات/المخزون/الذمم-المدينة/الذمم-الدائنة/المصروفات/"
                          "الإيرادات/الأصول/الخصوم/حقوق-الملكية/التسويات/الاستحقاقات/المخصصات قبل نهاية "
                          "الشهر.\n") +
               shortArabic()
        << false;
    QTest::newRow("a long reference")
        << QStringLiteral("Reference INV%1 is still open.").arg(QString(QStringLiteral("7QX2")).repeated(40))
        << false;
    // The reference runs over from the first page to the second: its start goes with it.
    QTest::newRow("a reference over a page end")
        << longArabic(30) + QStringLiteral("\nReference ") + QString(QStringLiteral("KX93")).repeated(900) +
               QStringLiteral(" closes the year.")
        << true;
}

// HTML and RTF reflow the paragraphs the page's lines broke: a word the layout wrapped inside (after
// a hyphen or a slash, in a link or a reference) is joined again without a space, on one page, so
// the text a reader gets is the answer's, whitespace aside. HTML is read back by Qt's HTML reader,
// RTF by LibreOffice.
void TestReportCore::exportsKeepWordsWhole() {
    QFETCH(QString, answer);
    QFETCH(bool, overAPageEnd);
    NotesFixture f(QStringLiteral("Caseno "), answer);
    const ReportPages pages = f.engine.prepare(printTime);
    // Else the row would prove nothing.
    const InWordWraps wraps = inWordWraps(pages, QStringLiteral("Rich1"));
    QVERIFY(wraps.count > 0);
    QCOMPARE(wraps.atPageEnd, overAPageEnd);

    // The pages' bodies, as in LibreOffice's text below: a page's footer does not stand between the
    // parts of an answer that runs over to the next page.
    QString bodies = QString::fromUtf8(htmlDocument(pages, QStringLiteral("Notes")));
    bodies.remove(QRegularExpression(QStringLiteral("<(header|footer)>.*?</\\1>"),
                                     QRegularExpression::DotMatchesEverythingOption));
    QTextDocument html;
    html.setHtml(bodies);
    const QString htmlText = html.toPlainText().simplified();
    QVERIFY2(htmlText.contains(answer.simplified()), qPrintable(htmlText));

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed (scripts/install-deps.sh --with-tests)");
    const QString rtf = dir_.filePath(QStringLiteral("words.rtf"));
    RtfExporter().write(pages, rtf);
    const QString text = dir_.filePath(QStringLiteral("text"));
    run(soffice,
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir_.filePath("lo")).toString(),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"),
         QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), text, rtf},
        180000);
    QFile file(text + QStringLiteral("/words.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString rtfText = QString::fromUtf8(file.readAll());
    rtfText.remove(QChar(0xFEFF));
    QVERIFY2(rtfText.simplified().contains(answer.simplified()), qPrintable(rtfText));
}

QTEST_MAIN(TestReportCore)
#include "test_report_core.moc"
