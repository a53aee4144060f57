#include "output/report/ui/answer_report.h"
#include "output/report/page_painter.h"
#include "output/report/ui/preview_dialog.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "tests/output/report/report_fixture.h"
#include "output/report/ui/report_printer.h"
#include "output/report/template_io.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace output;
using namespace reporttest;

class TestReportUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void previewShowsTheAnswer_data();
    void previewShowsTheAnswer();
    void twoPreviewsInARow();
    void missingTemplate();
    void unreadableTemplate();
    void malformedTemplateShowsErrors();
    void findAndNavigate();
    void loadTemplateInPreview();
    void settingsAndExport();
    void printToFile_data();
    void printToFile();

private:
    struct Run {
        bool opened = false;
        int pages = -1;
        QStringList text; // every line of every page
        bool tableOpenWhileShown = false;
        int recordsWhileShown = -1;
    };
    // Runs the preview command; `whileOpen` runs once the modal preview is up, then it is closed.
    Run preview(AnswerReport& report, const QString& path, const QString& caseno, const QString& answer,
                const std::function<void(PreviewDialog&)>& whileOpen = {});
    QString writeTemplate(const QByteArray& content, const QString& name = QStringLiteral("result.fr3"));

    QTemporaryDir dir_;
};

void TestReportUi::initTestCase() {
    // The preview keeps its settings under the user's configuration: here, a folder of the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_.filePath(QStringLiteral("config")));
}

void TestReportUi::init() {
    QSettings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI")).clear();
}

TestReportUi::Run TestReportUi::preview(AnswerReport& report, const QString& path, const QString& caseno,
                                        const QString& answer,
                                        const std::function<void(PreviewDialog&)>& whileOpen) {
    Run run;
    const auto connection = connect(&report, &AnswerReport::previewReady, this, [&](PreviewDialog* dialog) {
        run.opened = true;
        QTimer::singleShot(0, dialog, [&, dialog] {
            run.pages = dialog->pageCount();
            for (const auto& page : dialog->pages().pages)
                for (const auto& line : page.lines)
                    run.text << line.text;
            run.tableOpenWhileShown = report.table().isOpen();
            run.recordsWhileShown = report.table().recordCount();
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->isModal());
            QVERIFY(dialog->windowState() & Qt::WindowMaximized);
            if (whileOpen)
                whileOpen(*dialog);
            dialog->reject();
        });
    });
    report.preview(nullptr, path, caseno, answer);
    disconnect(connection);
    // The table is open only while the preview is up; its record goes with it.
    [&] {
        QVERIFY(!report.table().isOpen());
        QCOMPARE(report.table().recordCount(), 0);
    }();
    return run;
}

QString TestReportUi::writeTemplate(const QByteArray& content, const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

void TestReportUi::previewShowsTheAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("pages");
    QTest::newRow("short Arabic") << shortArabic() << 1;
    QTest::newRow("three pages") << longArabic(44) << 3;
    QTest::newRow("empty answer box") << QString() << 1;
}

void TestReportUi::previewShowsTheAnswer() {
    QFETCH(QString, answer);
    QFETCH(int, pages);
    AnswerReport report;
    const QString path = writeTemplate(output::writeTemplate(builtInDesign()));
    const Run run = preview(report, path, QStringLiteral("Caseno "), answer, [](PreviewDialog& d) {
        QCOMPARE(d.zoomPercent(), 100);
        QCOMPARE(d.currentPage(), 1);
        // Edit opens the designer.
        QVERIFY(d.findChild<QAction*>(QStringLiteral("editAction"))->isEnabled());
        if (qEnvironmentVariableIsSet("REPORT_SHOTS"))
            d.grab().save(qEnvironmentVariable("REPORT_SHOTS") +
                          QStringLiteral("/preview-%1.png").arg(d.pageCount()));
    });
    QVERIFY(run.opened);
    QCOMPARE(run.pages, pages);
    QVERIFY(run.tableOpenWhileShown);
    QCOMPARE(run.recordsWhileShown, 1);
    QVERIFY(run.text.contains(QStringLiteral("Caseno")));
    QCOMPARE(arabicWords(run.text.join(QLatin1Char(' '))), arabicWords(answer));
    QCOMPARE(report.engine().fileName(), path);
}

// Each preview shows the record it was given, never an accumulation of earlier ones.
void TestReportUi::twoPreviewsInARow() {
    AnswerReport report;
    const QString path = writeTemplate(output::writeTemplate(builtInDesign()));
    const Run first = preview(report, path, QStringLiteral("Caseno "), QStringLiteral("first answer"));
    const Run second = preview(report, path, QStringLiteral("Case 2"), QStringLiteral("second answer"));
    QCOMPARE(first.recordsWhileShown, 1);
    QCOMPARE(second.recordsWhileShown, 1);
    QVERIFY(first.text.contains(QStringLiteral("first answer")));
    QVERIFY(second.text.contains(QStringLiteral("second answer")));
    QVERIFY(!second.text.contains(QStringLiteral("first answer")));
    QVERIFY(second.text.contains(QStringLiteral("Case 2")));
    QVERIFY(!second.text.contains(QStringLiteral("Caseno")));
}

// No template: the report is left empty and the preview shows an empty report.
void TestReportUi::missingTemplate() {
    AnswerReport report;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    const Run run = preview(report, dir_.filePath(QStringLiteral("absent/result.fr3")),
                            QStringLiteral("Caseno "), shortArabic());
    QVERIFY(run.opened);
    QCOMPARE(run.pages, 0);
    QVERIFY(errors.isEmpty());
    QVERIFY(report.engine().reportTemplate().isEmpty());
}

// A template that exists but cannot be read: no preview, no message, the report stays cleared.
void TestReportUi::unreadableTemplate() {
    AnswerReport report;
    bool errorBox = false;
    report.setErrorBox([&](QWidget*, const QStringList&) { errorBox = true; });
    const QString folder = dir_.filePath(QStringLiteral("folder.fr3"));
    QVERIFY(QDir().mkpath(folder));
    const QString garbage = writeTemplate("object frxReport1: TfrxReport", QStringLiteral("garbage.fr3"));
    for (const QString& path : {folder, garbage}) {
        const Run run = preview(report, path, QStringLiteral("Caseno "), shortArabic());
        QVERIFY(!run.opened);
        QVERIFY(!errorBox);
        QVERIFY(report.engine().reportTemplate().isEmpty());
    }
}

// Faults inside a template go to the engine's error box; the preview still opens with what loaded.
void TestReportUi::malformedTemplateShowsErrors() {
    AnswerReport report;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    QByteArray content = output::writeTemplate(builtInDesign());
    content.replace("[Page#]", "[Page#] of [Pages]");
    content.chop(15); // cut inside the closing tags
    const Run run = preview(report, writeTemplate(content), QStringLiteral("Caseno "), shortArabic());
    QVERIFY(run.opened);
    QCOMPARE(run.pages, 1);
    QVERIFY(run.text.contains(QStringLiteral("Caseno")));
    QVERIFY2(errors.filter(QStringLiteral("unknown expression [Pages]")).size() == 1,
             qPrintable(errors.join('\n')));
    QVERIFY2(errors.filter(QStringLiteral("line")).size() >= 1, qPrintable(errors.join('\n')));
}

void TestReportUi::findAndNavigate() {
    AnswerReport report;
    const QString path = writeTemplate(output::writeTemplate(builtInDesign()));
    preview(report, path, QStringLiteral("Caseno "), longArabic(44), [](PreviewDialog& d) {
        QCOMPARE(d.pageCount(), 3);
        d.goToPage(3);
        QCOMPARE(d.currentPage(), 3);
        d.goToPage(99);
        QCOMPARE(d.currentPage(), 3);
        d.goToPage(2);
        QCOMPARE(d.currentPage(), 2);

        // Found text is brought into view: the last paragraph is on the last page.
        d.goToPage(1);
        QVERIFY(d.find(QStringLiteral("الفقرة 44")));
        QCOMPARE(d.currentPage(), 3);
        if (qEnvironmentVariableIsSet("REPORT_SHOTS"))
            d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/preview-find.png"));
        QVERIFY(!d.find(QStringLiteral("not in the report")));
        // Find matches whatever the case; the case number is on the first page.
        QVERIFY(d.find(QStringLiteral("CASENO")));
        QCOMPARE(d.currentPage(), 1);
        // Searching again walks through the occurrences: one paragraph per number, 44 in all.
        for (int i = 0; i < 40; ++i)
            QVERIFY(d.find(QStringLiteral("الفقرة")));
        QCOMPARE(d.currentPage(), 3);

        d.setZoomPercent(200);
        QCOMPARE(d.zoomPercent(), 200);
        d.goToPage(3);
        QCOMPARE(d.currentPage(), 3);
    });
}

// Open in the preview: the report is prepared again from the new template, its faults listed.
void TestReportUi::loadTemplateInPreview() {
    AnswerReport report;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    const QString path = writeTemplate(output::writeTemplate(builtInDesign()));
    ReportTemplate landscape = builtInDesign();
    landscape.page.landscape = true;
    QByteArray other = output::writeTemplate(landscape);
    other.replace("[Page#]", "[Page#] [Nope]");
    const QString otherPath = writeTemplate(other, QStringLiteral("landscape.fr3"));
    const QString folder = dir_.filePath(QStringLiteral("a-folder.fr3"));
    QVERIFY(QDir().mkpath(folder));
    preview(report, path, QStringLiteral("Caseno "), longArabic(44), [&](PreviewDialog& d) {
        QCOMPARE(d.pageCount(), 3);
        QVERIFY(errors.isEmpty());
        d.loadTemplateFile(otherPath);
        QCOMPARE(d.pages().pages.front().size, QSizeF(297.0, 210.0));
        QVERIFY(d.pageCount() > 3);
        QCOMPARE(errors.filter(QStringLiteral("[Nope]")).size(), 1);
        QCOMPARE(report.engine().fileName(), otherPath);
        QVERIFY_THROWS_EXCEPTION(ReportError, d.loadTemplateFile(folder));
        QCOMPARE(d.pageCount(), 0);
    });
}

// Zoom and the export folder are kept in the user's settings and used by the next preview.
void TestReportUi::settingsAndExport() {
    AnswerReport report;
    const QString path = writeTemplate(output::writeTemplate(builtInDesign()));
    const QString exportFolder = dir_.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(exportFolder));
    preview(report, path, QStringLiteral("Caseno "), shortArabic(), [&](PreviewDialog& d) {
        d.setZoomPercent(150);
        d.exportTo(PdfExporter(), exportFolder + QStringLiteral("/answer.pdf"));
    });
    QCOMPARE(pdfPages(exportFolder + QStringLiteral("/answer.pdf")), 1);
    QSettings settings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI"));
    QCOMPARE(settings.value(QStringLiteral("Report/Preview/zoom")).toInt(), 150);
    QCOMPARE(settings.value(QStringLiteral("Report/Preview/exportFolder")).toString(), exportFolder);
    // Nothing of the preview's own goes into the template.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), output::writeTemplate(builtInDesign()));

    int zoomNextTime = 0;
    preview(report, path, QStringLiteral("Caseno "), shortArabic(),
            [&](PreviewDialog& d) { zoomNextTime = d.zoomPercent(); });
    QCOMPARE(zoomNextTime, 150);
}

void TestReportUi::printToFile_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("pageNumbers");
    QTest::newRow("all pages") << 0 << 0 << QStringList{"1", "2", "3"};
    QTest::newRow("pages 2 to 3") << 2 << 3 << QStringList{"2", "3"};
    QTest::newRow("range past the end") << 3 << 9 << QStringList{"3"};
}

// The printer renderer, driven through a printer that writes a PDF file.
void TestReportUi::printToFile() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, pageNumbers);
    AnswerFixture f(QStringLiteral("Caseno "), longArabic(44));
    const ReportPages pages = f.engine.prepare(printTime);
    QCOMPARE(pages.pages.size(), size_t(3));

    QPrinter printer(QPrinter::HighResolution);
    const QString path = dir_.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    printPages(printer, pages);
    QCOMPARE(pdfPages(path), static_cast<int>(pageNumbers.size()));
    const QStringList printed = pdfText(path).split(QLatin1Char('\f'));
    for (int i = 0; i < pageNumbers.size(); ++i) {
        const QStringList lines = printed[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.last().trimmed(), pageNumbers[i]);
        QCOMPARE(printed[i].contains(QLatin1String("Caseno")), pageNumbers[i] == QLatin1String("1"));
    }
}

QTEST_MAIN(TestReportUi)
#include "test_report_ui.moc"
