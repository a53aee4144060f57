/*
 * Tests the designer's template edits without any view. These are: naming new bands and objects;
 * inserting a band at the place its kind belongs; adding an object to a chosen or fallback band
 * with default size, font and content; and removing a band or object while reporting what is
 * selected next. Templates are built by withBands or taken from sampleDesign. They are checked
 * through shape, which flattens bands and objects into 'Band: Obj Obj' strings, so a whole layout
 * compares in one QCOMPARE. Places are TemplatePlace pairs of band and object index, using -1 for
 * no object and, in both fields, for the page.
 */
#include "output/report/template_edit.h"
#include "tests/output/report/report_fixture.h"

#include <QTest>

#include <algorithm>

// Registered so that the data-driven columns can hold these types.
Q_DECLARE_METATYPE(output::ReportTemplate)
Q_DECLARE_METATYPE(output::BandKind)
Q_DECLARE_METATYPE(output::ObjectKind)

using namespace output;
using namespace reporttest;

// The designer's edits, on templates alone: where bands and objects go, what they are called, what a
// removal leaves selected.
class TestTemplateEdit : public QObject {
    Q_OBJECT
private slots:
    void unusedNames_data();
    void unusedNames();
    void addBand_data();
    void addBand();
    void addObject_data();
    void addObject();
    void removeAt_data();
    void removeAt();

private:
    // The data source handed to addBand and addObject. The rows expect its name 'notes' or its
    // field 'ref' to show up in what is added.
    NotesSource notes_;
};

namespace {

// Bands of the given kinds, named "<kind>1".., each holding objects with the given names.
ReportTemplate withBands(const std::vector<std::pair<BandKind, QStringList>>& bands) {
    ReportTemplate t;
    for (const auto& [kind, objects] : bands) {
        Band band;
        band.kind = kind;
        // Counts the bands of this kind already added, so a second MasterData becomes MasterData2.
        // Any kind other than the first three is named PageFooter.
        const auto same =
            std::count_if(t.bands.begin(), t.bands.end(), [&](const Band& b) { return b.kind == kind; });
        const char* base = kind == BandKind::ReportTitle  ? "ReportTitle"
                           : kind == BandKind::PageHeader ? "PageHeader"
                           : kind == BandKind::MasterData ? "MasterData"
                                                          : "PageFooter";
        band.name = QLatin1String(base) + QString::number(same + 1);
        for (const QString& name : objects) {
            ReportObject o;
            o.name = name;
            band.objects.push_back(o);
        }
        t.bands.push_back(band);
    }
    return t;
}

// The template's bands and objects by name: "ReportTitle1: Shape1 Memo1".
QStringList shape(const ReportTemplate& t) {
    QStringList out;
    for (const auto& band : t.bands) {
        QStringList objects;
        for (const auto& o : band.objects)
            objects << o.name;
        // A band without objects joins to an empty string, giving 'MasterData1: ' with a trailing
        // space, as the rows spell it.
        out << band.name + QStringLiteral(": ") + objects.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

void TestTemplateEdit::unusedNames_data() {
    QTest::addColumn<ReportTemplate>("reportTemplate");
    QTest::addColumn<bool>("band");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first of its name") << ReportTemplate{} << false << "Memo"
                                       << "Memo1";
    // With Memo1 and Memo3 taken, Memo2 is the lowest free number, so a new name is not simply one
    // above the highest.
    QTest::newRow("a gap is filled") << withBands({{BandKind::MasterData, {"Memo1", "Memo3"}}}) << false
                                     << "Memo"
                                     << "Memo2";
    // Memo1 and Memo2 sit in different bands but both count, so the next is Memo3: object names
    // are unique over the whole template.
    QTest::newRow("objects in every band count")
        << withBands({{BandKind::ReportTitle, {"Memo1"}}, {BandKind::MasterData, {"Memo2"}}}) << false
        << "Memo"
        << "Memo3";
    // Bands and objects are named apart. An object called MasterData2 does not block the band name
    // MasterData2, and a band MasterData1 does not block the object name MasterData1.
    QTest::newRow("an object does not take a band's name")
        << withBands({{BandKind::MasterData, {"MasterData2"}}}) << true << "MasterData"
        << "MasterData2";
    QTest::newRow("a band does not take an object's name")
        << withBands({{BandKind::MasterData, {}}}) << false << "MasterData"
        << "MasterData1";
}

void TestTemplateEdit::unusedNames() {
    QFETCH(ReportTemplate, reportTemplate);
    QFETCH(bool, band);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(band ? unusedBandName(reportTemplate, base) : unusedObjectName(reportTemplate, base), expected);
}

void TestTemplateEdit::addBand_data() {
    QTest::addColumn<ReportTemplate>("reportTemplate");
    QTest::addColumn<BandKind>("kind");
    QTest::addColumn<bool>("withSources");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("bands");
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<double>("height");
    // Title, one data band and footer. Most rows insert into this template and expect the returned
    // index to be where the new kind belongs.
    const auto answer =
        withBands({{BandKind::ReportTitle, {}}, {BandKind::MasterData, {}}, {BandKind::PageFooter, {}}});
    QTest::newRow("title before everything")
        << withBands({{BandKind::MasterData, {}}, {BandKind::PageFooter, {}}}) << BandKind::ReportTitle
        << true << 0 << QStringList{"ReportTitle1: ", "MasterData1: ", "PageFooter1: "} << QString() << 8.0;
    QTest::newRow("header between title and data")
        << answer << BandKind::PageHeader << true << 1
        << QStringList{"ReportTitle1: ", "PageHeader1: ", "MasterData1: ", "PageFooter1: "} << QString()
        << 8.0;
    // A second data band goes after the existing one, at index 2. It reads the first source and is
    // 10 high, against 8 for the other kinds.
    QTest::newRow("second data band after the first")
        << answer << BandKind::MasterData << true << 2
        << QStringList{"ReportTitle1: ", "MasterData1: ", "MasterData2: ", "PageFooter1: "}
        << QStringLiteral("notes") << 10.0;
    // With no sources the new data band has an empty data source but keeps the same height.
    QTest::newRow("data band without sources reads none")
        << answer << BandKind::MasterData << false << 2
        << QStringList{"ReportTitle1: ", "MasterData1: ", "MasterData2: ", "PageFooter1: "} << QString()
        << 10.0;
    // A second footer is appended after the last footer, at index 3.
    QTest::newRow("footer after the last footer")
        << answer << BandKind::PageFooter << true << 3
        << QStringList{"ReportTitle1: ", "MasterData1: ", "PageFooter1: ", "PageFooter2: "} << QString()
        << 8.0;
    QTest::newRow("into an empty template") << ReportTemplate{} << BandKind::PageHeader << true << 0
                                            << QStringList{"PageHeader1: "} << QString() << 8.0;
}

void TestTemplateEdit::addBand() {
    QFETCH(ReportTemplate, reportTemplate);
    QFETCH(BandKind, kind);
    QFETCH(bool, withSources);
    QFETCH(int, index);
    QFETCH(QStringList, bands);
    QFETCH(QString, dataSource);
    QFETCH(double, height);
    std::vector<const ReportDataSource*> sources;
    if (withSources)
        sources.push_back(&notes_);
    // The returned place names the new band with object -1, meaning no object is selected.
    QCOMPARE(output::addBand(reportTemplate, kind, sources), (TemplatePlace{index, -1}));
    QCOMPARE(shape(reportTemplate), bands);
    // The shape comparison above has one entry per band, so index is already known to be in range
    // here.
    const Band& added = reportTemplate.bands.at(size_t(index));
    QCOMPARE(added.kind, kind);
    QCOMPARE(added.dataSource, dataSource);
    QCOMPARE(added.height, height);
}

void TestTemplateEdit::addObject_data() {
    QTest::addColumn<ReportTemplate>("reportTemplate");
    QTest::addColumn<int>("band");
    QTest::addColumn<ObjectKind>("kind");
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("toBand");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("geometry");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    const ReportTemplate sample = sampleDesign();
    // The sample already holds Memo1 to Memo4, Shape1 and Rich1, so the new names follow on:
    // Memo5, Shape2, Rich2.
    QTest::newRow("text into the selected band") << sample << 0 << ObjectKind::Text << true << 0 << "Memo5"
                                                 << QRectF(0, 0, 60, 6) << QString() << "Text";
    // A frame in band 2 gets a width of 40 and a height of 6.
    QTest::newRow("frame no taller than its band")
        << sample << 2 << ObjectKind::Frame << true << 2 << "Shape2" << QRectF(0, 0, 40, 6) << QString()
        << QString();
    QTest::newRow("rich text shows its band's first field")
        << sample << 1 << ObjectKind::RichText << true << 1 << "Rich2" << QRectF(0, 0, 60, 6) << "ref"
        << QString();
    // Band 0 has no source, so the new rich text falls back to the first source passed and shows
    // its field 'ref'.
    QTest::newRow("rich text in a band without a source: the first source's")
        << sample << 0 << ObjectKind::RichText << true << 0 << "Rich2" << QRectF(0, 0, 60, 6) << "ref"
        << QString();
    // With no band selected, or an out-of-range one (3 in a three-band sample), the object goes to
    // band 1, the first data band.
    QTest::newRow("no band selected: the first data band")
        << sample << -1 << ObjectKind::Text << true << 1 << "Memo5" << QRectF(0, 0, 60, 6) << QString()
        << "Text";
    QTest::newRow("a band past the end: the first data band")
        << sample << 3 << ObjectKind::Text << true << 1 << "Memo5" << QRectF(0, 0, 60, 6) << QString()
        << "Text";
    // A data band only 4 high makes the new text 4 high instead of 6, so the object's height
    // follows its band.
    ReportTemplate low = withBands({{BandKind::PageHeader, {}}, {BandKind::MasterData, {}}});
    low.bands[1].height = 4.0;
    QTest::newRow("the second data band's height")
        << low << 1 << ObjectKind::Text << true << 1 << "Memo1" << QRectF(0, 0, 60, 4) << QString() << "Text";
    // No band is selected and there is no data band to fall back on, so nothing is added and the
    // place is empty.
    QTest::newRow("nowhere to go") << withBands({{BandKind::PageHeader, {"Memo1"}}}) << -1 << ObjectKind::Text
                                   << false << -1 << QString() << QRectF() << QString() << QString();
}

void TestTemplateEdit::addObject() {
    QFETCH(ReportTemplate, reportTemplate);
    QFETCH(int, band);
    QFETCH(ObjectKind, kind);
    QFETCH(bool, added);
    QFETCH(int, toBand);
    QFETCH(QString, name);
    QFETCH(QRectF, geometry);
    QFETCH(QString, field);
    QFETCH(QString, text);
    // Kept to check that an unsuccessful add leaves the template exactly as it was.
    const ReportTemplate before = reportTemplate;
    const auto place = output::addObject(reportTemplate, band, kind, {&notes_});
    QCOMPARE(place.has_value(), added);
    if (!added) {
        QCOMPARE(reportTemplate, before);
        return;
    }
    const auto& objects = reportTemplate.bands.at(size_t(toBand)).objects;
    // The new object is appended last in its band, so its place holds the last object index.
    QCOMPARE(*place, (TemplatePlace{toBand, static_cast<int>(objects.size()) - 1}));
    QCOMPARE(objects.size(), before.bands.at(size_t(toBand)).objects.size() + 1);
    const ReportObject& o = objects.back();
    QCOMPARE(o.kind, kind);
    QCOMPARE(o.name, name);
    QCOMPARE(o.geometry, geometry);
    QCOMPARE(o.field, field);
    QCOMPARE(o.text, text);
    QCOMPARE(o.font.family, QStringLiteral("Arial"));
    // The size is checked in pixels at 96 per inch: a point size of 9.75 gives 9.75 * 96 / 72 =
    // 13.
    QCOMPARE(o.font.pointSize * 96.0 / 72.0, 13.0);
}

void TestTemplateEdit::removeAt_data() {
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("object");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<int>("nextBand");
    QTest::addColumn<QStringList>("bands");
    // The unchanged sample layout, expected for every row that removes nothing.
    const QStringList sample = shape(sampleDesign());
    // Removing object 1 of band 0 drops Memo1 and selects the band itself, with object -1.
    QTest::newRow("an object: its band is next")
        << 0 << 1 << true << 0
        << QStringList{"ReportTitle1: Shape1 Memo2 Memo3", "MasterData1: Rich1", "PageFooter1: Memo4"};
    // Removing band 1 takes Rich1 with it and selects the page, band -1.
    QTest::newRow("a band with its objects: the page is next")
        << 1 << -1 << true << -1
        << QStringList{"ReportTitle1: Shape1 Memo1 Memo2 Memo3", "PageFooter1: Memo4"};
    // The page itself, object 4 of a four-object band and band 3 of a three-band template cannot
    // be removed: the result is empty and the layout is unchanged.
    QTest::newRow("the page") << -1 << -1 << false << -1 << sample;
    QTest::newRow("an object past the end") << 0 << 4 << false << -1 << sample;
    QTest::newRow("a band past the end") << 3 << -1 << false << -1 << sample;
}

void TestTemplateEdit::removeAt() {
    QFETCH(int, band);
    QFETCH(int, object);
    QFETCH(bool, removed);
    QFETCH(int, nextBand);
    QFETCH(QStringList, bands);
    ReportTemplate t = sampleDesign();
    // The braces build the TemplatePlace to remove from the row's band and object.
    const auto next = output::removeAt(t, {band, object});
    QCOMPARE(next.has_value(), removed);
    if (next)
        QCOMPARE(*next, (TemplatePlace{nextBand, -1}));
    QCOMPARE(shape(t), bands);
}

QTEST_GUILESS_MAIN(TestTemplateEdit)
#include "test_template_edit.moc"
