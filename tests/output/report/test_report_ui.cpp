/*
 * Drives the report preview dialog, the printer renderer and the template password prompts against
 * a notes fixture whose long text fills three pages, checking paging, find, zoom, template
 * reloading, export naming, kept settings and printing to PDF. Each test builds its own
 * NotesFixture and PreviewDialog. initTestCase gives keepUserFilesIn a config folder inside the
 * temporary directory and sets the application's own settings names. init clears both settings
 * stores and the collected errors before every test, so a zoom or export folder kept by one test
 * cannot reach the next. Modal dialogs are answered by timers queued before the call that opens
 * them, since that call blocks until the dialog closes.
 */
#include "output/report/page_painter.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "output/report/template_io.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/preview_dialog.h"
#include "output/report/ui/report_printer.h"
#include "tests/output/report/report_fixture.h"
#include "tests/support/file_system_faults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace output;
using namespace reporttest;

// The preview window on an engine of the tests' own, and the printer renderer.
class TestReportUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void opensOnTheFirstPage();
    void findAndNavigate();
    void loadTemplateInPreview();
    void settingsAndExport_data();
    void settingsAndExport();
    void printToFile_data();
    void printToFile();
    void printToFileFaults();
    void toolbarFitsAtDefaultSize();
    void exportSuggestsDocumentsAndOwnersName();
    void printWithoutPrinterOffersPdf();
    void wrongPasswordIsAskedAgain();
    void sealingWarnsOfALostPassword();

private:
    // Stores the bytes under name in the test's temporary folder and returns the path, or an empty
    // string when the file cannot be opened.
    QString writeTemplate(const QByteArray& content, const QString& name = QStringLiteral("sample.fr3"));

    // Holds every file the tests make (templates, exports, printed PDFs, the config folder);
    // QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir dir_;
    // Filled by the error callback that loadTemplateInPreview gives the preview, and emptied by
    // init.
    QStringList errors_; // what the preview's error box was given
};

namespace {

// Names a store, "Report Tests"/"preview", apart from the application's own "Report Tests"/"own",
// so settingsAndExport can tell which one the preview wrote to; the first member of the document
// pair is read back from the PDF's Creator field.
ReportWindowOptions testOptions() {
    ReportWindowOptions options;
    options.settingsOrganization = QStringLiteral("Report Tests");
    options.settingsApplication = QStringLiteral("preview");
    options.defaultTemplateName = QStringLiteral("sample.fr3");
    options.document = {QStringLiteral("Report Tests creator"), QStringLiteral("Sample notes")};
    return options;
}

} // namespace

// Runs once before any test; the names set here are what QSettings() with no arguments opens.
void TestReportUi::initTestCase() {
    keepUserFilesIn(dir_.filePath(QStringLiteral("config")));
    QCoreApplication::setOrganizationName(QStringLiteral("Report Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("own"));
}

void TestReportUi::init() {
    // Both stores are cleared, because settingsAndExport writes to either one depending on its
    // data row.
    QSettings(QStringLiteral("Report Tests"), QStringLiteral("preview")).clear();
    QSettings().clear();
    errors_.clear();
}

QString TestReportUi::writeTemplate(const QByteArray& content, const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

// Modal and maximized at 100 %, on page one, Edit off until the owner answers it.
void TestReportUi::opensOnTheFirstPage() {
    // The 44-paragraph text fills three pages, the count the page assertions rely on.
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    PreviewDialog d(f.engine, testOptions());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.isModal());
    QVERIFY(d.windowState() & Qt::WindowMaximized);
    QCOMPARE(d.zoomPercent(), 100);
    QCOMPARE(d.pageCount(), 3);
    QCOMPARE(d.currentPage(), 1);
    auto* edit = d.findChild<QAction*>(QStringLiteral("editAction"));
    QVERIFY(!edit->isEnabled());
    // setEditEnabled is the owner's answer; until it is given, the action stays disabled.
    d.setEditEnabled(true);
    QVERIFY(edit->isEnabled());
}

void TestReportUi::findAndNavigate() {
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    PreviewDialog d(f.engine, testOptions());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.pageCount(), 3);
    d.goToPage(3);
    QCOMPARE(d.currentPage(), 3);
    // A page past the end is ignored: the preview stays on page 3 instead of moving.
    d.goToPage(99);
    QCOMPARE(d.currentPage(), 3);
    d.goToPage(2);
    QCOMPARE(d.currentPage(), 2);

    // Found text is brought into view: the last paragraph is on the last page.
    d.goToPage(1);
    // The search starts from page 1 and moves the view to the page of the match.
    QVERIFY(d.find(QStringLiteral("الفقرة 44")));
    QCOMPARE(d.currentPage(), 3);
    if (qEnvironmentVariableIsSet("REPORT_SHOTS"))
        d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/preview-find.png"));
    QVERIFY(!d.find(QStringLiteral("not in the report")));
    // Find matches whatever the case; the reference is on the first page.
    QVERIFY(d.find(QStringLiteral("CASENO")));
    // The match is the fixture's "Caseno " reference, which only page 1 carries.
    QCOMPARE(d.currentPage(), 1);
    // Searching again walks through the occurrences: one paragraph per number, 44 in all.
    for (int i = 0; i < 40; ++i)
        QVERIFY(d.find(QStringLiteral("الفقرة")));
    // The 40 further searches all succeed and the last of them ends on page 3, so repeated
    // searching moves across pages rather than stopping at the last match on one page.
    QCOMPARE(d.currentPage(), 3);

    // Navigation is checked again at 200 % to show that zooming keeps the page count and paging
    // intact.
    d.setZoomPercent(200);
    QCOMPARE(d.zoomPercent(), 200);
    d.goToPage(3);
    QCOMPARE(d.currentPage(), 3);
}

// Open in the preview: the report is prepared again from the new template, its faults listed.
void TestReportUi::loadTemplateInPreview() {
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    // output::writeTemplate serializes the design and the member writeTemplate saves those bytes,
    // so path holds the unchanged sample design.
    const QString path = writeTemplate(output::writeTemplate(sampleDesign()));
    ReportTemplate landscape = sampleDesign();
    landscape.page.landscape = true;
    QByteArray other = output::writeTemplate(landscape);
    // Adds an unknown field beside the page-number field, so reloading reports exactly one fault
    // naming [Nope] and still prepares pages.
    other.replace("[Page#]", "[Page#] [Nope]");
    const QString otherPath = writeTemplate(other, QStringLiteral("landscape.fr3"));
    // A folder with a template's extension gives a load that must throw.
    const QString folder = dir_.filePath(QStringLiteral("a-folder.fr3"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(f.engine.loadFromFile(path));

    // The fourth argument stands in for the preview's error box and appends each list of faults to
    // errors_.
    PreviewDialog d(f.engine, testOptions(), nullptr,
                    [this](QWidget*, const QStringList& e) { errors_ << e; });
    QCOMPARE(d.pageCount(), 3);
    QVERIFY(errors_.isEmpty());
    d.loadTemplateFile(otherPath);
    // The first page's width and height are swapped to 297 by 210, which shows the pages were
    // prepared again from the landscape template; the same text then needs more than three pages.
    QCOMPARE(d.pages().pages.front().size, QSizeF(297.0, 210.0));
    QVERIFY(d.pageCount() > 3);
    QCOMPARE(errors_.filter(QStringLiteral("[Nope]")).size(), 1);
    // The engine takes the new file name even though that template had a fault.
    QCOMPARE(f.engine.fileName(), otherPath);
    QVERIFY_THROWS_EXCEPTION(ReportError, d.loadTemplateFile(folder));
    // After the failed load the preview shows no pages, not the earlier report.
    QCOMPARE(d.pageCount(), 0);
}

void TestReportUi::settingsAndExport_data() {
    QTest::addColumn<bool>("named");
    QTest::newRow("the store the options name") << true;
    QTest::newRow("the application's own store") << false;
}

// Zoom and the export folder are kept in the settings store the options name (the application's when
// they name none) and used by the next preview; the export says who made it.
void TestReportUi::settingsAndExport() {
    // With both names cleared, the preview falls back to the application's own store, the one
    // QSettings() opens.
    QFETCH(bool, named);
    ReportWindowOptions options = testOptions();
    if (!named) {
        options.settingsOrganization.clear();
        options.settingsApplication.clear();
    }
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    const QString path = writeTemplate(output::writeTemplate(sampleDesign()));
    QVERIFY(f.engine.loadFromFile(path));
    const QString exportFolder = dir_.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(exportFolder));
    const QString pdf = exportFolder + QStringLiteral("/answer.pdf");
    QFile::remove(pdf); // else the file dialog would ask whether to replace it
    {
        PreviewDialog d(f.engine, options);
        d.show();
        d.setZoomPercent(150);
        // Export from the menu, through its file dialog.
        QString suggested;
        // Queued before trigger because the export's file dialog is modal: the timer runs inside
        // its event loop, reads the suggested file, picks pdf and accepts.
        QTimer::singleShot(0, &d, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            suggested = box->selectedFiles().value(0);
            box->selectFile(pdf);
            static_cast<QDialog*>(box)->accept(); // QFileDialog hides it, yet it is what OK calls
        });
        d.findChild<QAction*>(QStringLiteral("exportPDF"))->trigger();
        // The suggested base name comes from defaultTemplateName in the options, so sample.fr3
        // gives sample.pdf.
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("sample.pdf"));
        // The block ends here, which destroys the preview before the stored settings are read
        // below.
        d.reject();
    }
    // The short text fits on one page.
    QCOMPARE(pdfPages(pdf), 1);
    // The export names the program the options give.
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Report Tests creator"))),
             qPrintable(info));
    // windowSettings opens whichever store the options resolve to for the running row.
    QSettings settings = windowSettings(options);
    QCOMPARE(settings.value(QStringLiteral("Report/Preview/zoom")).toInt(), 150);
    QCOMPARE(settings.value(QStringLiteral("Report/Preview/exportFolder")).toString(), exportFolder);
    // Exactly one of the two stores holds the zoom, and which one depends on the row.
    QCOMPARE(
        QSettings(QStringLiteral("Report Tests"), QStringLiteral("preview")).contains("Report/Preview/zoom"),
        named);
    QCOMPARE(QSettings().contains("Report/Preview/zoom"), !named);
    // Nothing of the preview's own goes into the template.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), output::writeTemplate(sampleDesign()));

    // A second preview on the same options reads the kept zoom back instead of opening at 100 %.
    const PreviewDialog next(f.engine, options);
    QCOMPARE(next.zoomPercent(), 150);
}

void TestReportUi::printToFile_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("pageNumbers");
    // Zeros mean no range is set, so the whole report prints.
    QTest::newRow("all pages") << 0 << 0 << QStringList{"1", "2", "3"};
    QTest::newRow("pages 2 to 3") << 2 << 3 << QStringList{"2", "3"};
    // A range that runs past the last page is cut to the pages that exist: 3 to 9 prints page 3
    // only.
    QTest::newRow("range past the end") << 3 << 9 << QStringList{"3"};
}

// The printer renderer, driven through a printer that writes a PDF file.
void TestReportUi::printToFile() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, pageNumbers);
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    const ReportPages pages = f.engine.prepare(printTime);
    QCOMPARE(pages.pages.size(), size_t(3));

    QPrinter printer(QPrinter::HighResolution);
    const QString path = dir_.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Only a positive from sets a range; 0 leaves the printer's default of all pages.
    if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    printPages(printer, pages);
    QCOMPARE(pdfPages(path), static_cast<int>(pageNumbers.size()));
    // pdfText separates pages with form feeds, so printed[i] is the text of the i-th printed page.
    const QStringList printed = pdfText(path).split(QLatin1Char('\f'));
    for (int i = 0; i < pageNumbers.size(); ++i) {
        const QStringList lines = printed[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The last non-empty line of each page is its number, so printing pages 2 to 3 shows 2 and
        // 3 instead of renumbering from 1.
        QCOMPARE(lines.last().trimmed(), pageNumbers[i]);
        // The reference appears only when report page 1 is among the printed pages.
        QCOMPARE(printed[i].contains(QLatin1String("Caseno")), pageNumbers[i] == QLatin1String("1"));
    }
}

// At the size the preview first opens at, every command is on the toolbar itself (nothing in its
// overflow menu), and the page box reads "Page 2 of 3".
// Printing to a file is written as the export is: onto a full disk it fails and leaves no file; a
// file printer with no file named is refused before a painter is begun on nothing.
void TestReportUi::printToFileFaults() {
    // Any QPainter warning fails the test, so the refused printer below must not begin a painter.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    const ReportPages pages = f.engine.prepare(printTime);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The printer is set to PDF but has no file name, so printPages has to throw ReportError.
    QVERIFY_THROWS_EXCEPTION(ReportError, printPages(printer, pages));

    // FullDisk gives a small filesystem inside the temporary folder; where one cannot be made, the
    // rest of the test is skipped with its reason.
    testsupport::FullDisk disk(dir_.filePath(QStringLiteral("disk")));
    if (!disk.ready())
        QSKIP(qPrintable(disk.why()));
    QVERIFY(disk.fill(4096));
    const QString path = disk.filePath(QStringLiteral("printed.pdf"));
    // The same printer is reused, now with a file name, so this failure comes from writing and not
    // from the missing name.
    printer.setOutputFileName(path);
    try {
        printPages(printer, pages);
        QFAIL("a full disk took the printed file");
    } catch (const ReportFileError& e) {
        QCOMPARE(e.kind(), ReportFileError::Kind::NotWritten);
        // The reason is the system's text for a full device.
        QCOMPARE(QString::fromStdString(e.reason()), QStringLiteral("No space left on device"));
    }
    // Hidden files are listed too, so a leftover partial file of any kind would show; only the
    // filler may remain.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".filler")});
}

void TestReportUi::toolbarFitsAtDefaultSize() {
    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    PreviewDialog d(f.engine, testOptions());
    // The preview opens maximized, so that state is cleared first, otherwise the 1000 by 760 size
    // would not apply.
    d.setWindowState(Qt::WindowNoState);
    d.resize(1000, 760);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.width(), 1000);
    if (qEnvironmentVariableIsSet("REPORT_SHOTS"))
        d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/preview.png"));
    auto* bar = d.findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    QVERIFY(bar);
    // Each non-separator action needs a visible widget lying wholly inside the toolbar; anything
    // moved into the overflow menu fails here.
    for (QAction* action : bar->actions()) {
        if (action->isSeparator())
            continue;
        QWidget* widget = bar->widgetForAction(action);
        QVERIFY2(widget && widget->isVisible(), qPrintable(action->objectName() + action->text()));
        QVERIFY2(bar->rect().contains(widget->geometry()), qPrintable(action->objectName()));
    }
    // This is the object name of Qt's toolbar extension button; the button may be absent or
    // hidden, but not shown.
    auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!overflow || !overflow->isVisible());

    d.goToPage(2);
    auto* pageBox = d.findChild<QSpinBox*>(QStringLiteral("pageBox"));
    // A spin box's text includes its prefix and suffix, so this checks the whole label.
    QCOMPARE(pageBox->text(), QStringLiteral("Page 2 of 3"));
}

// The file name comes from the owner (kind and period), the folder from the user's documents.
void TestReportUi::exportSuggestsDocumentsAndOwnersName() {
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    ReportWindowOptions options = testOptions();
    PdfExporter pdf;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    {
        PreviewDialog d(f.engine, options);
        // With no exportBaseName, the name falls back to the default template name, in the
        // writable documents location.
        QCOMPARE(d.suggestedExportPath(pdf), QDir(documents).filePath(QStringLiteral("sample.pdf")));
    }
    options.exportBaseName = QStringLiteral("trial-balance-2026-11");
    PreviewDialog d(f.engine, options);
    QCOMPARE(d.suggestedExportPath(pdf),
             QDir(documents).filePath(QStringLiteral("trial-balance-2026-11.pdf")));
    // The extension follows the exporter, so the RTF exporter gives .rtf on the same base name.
    QCOMPARE(d.suggestedExportPath(RtfExporter()),
             QDir(documents).filePath(QStringLiteral("trial-balance-2026-11.rtf")));
}

// With no printer installed Print says so and offers the PDF export; declined, nothing is written.
void TestReportUi::printWithoutPrinterOffersPdf() {
    // Runs only where no printer is installed, because the installed printers decide which path
    // Print takes.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here");
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    PreviewDialog d(f.engine, testOptions());
    int offers = 0;
    // This callback replaces the question shown to the user; returning false declines the PDF
    // export.
    d.setNoPrinterPrompt([&](QWidget*) {
        ++offers;
        return false;
    });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Comparing the home folder before and after shows that declining writes no file there.
    const QStringList before = QDir(QDir::homePath()).entryList(QDir::Files);
    d.findChild<QAction*>(QStringLiteral("printAction"))->trigger();
    QCOMPARE(offers, 1);
    QCOMPARE(QDir(QDir::homePath()).entryList(QDir::Files), before);
}

// A password that does not open the template keeps the dialog open, saying so, until one does.
void TestReportUi::wrongPasswordIsAskedAgain() {
    QStringList tried;
    // Records each try in order; only "right" opens the template.
    const PasswordCheck opens = [&](const TemplatePassword& password) {
        tried << QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size()));
        return password.sameAs(TemplatePassword(u"right"));
    };
    QStringList labels;
    const auto type = [&](const QString& text) {
        // Each answer waits 50 ms so the input dialog is already up; if no dialog is up, the
        // answer is dropped and the counts below fail.
        QTimer::singleShot(50, [&, text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            labels << dialog->labelText();
            dialog->setTextValue(text);
            dialog->accept();
        });
    };
    // The first answer is queued before askTemplatePassword blocks; the second one, 200 ms later,
    // meets the dialog reopened after the wrong password.
    QTimer::singleShot(0, [&] {
        type(QStringLiteral("wrong"));
        QTimer::singleShot(200, [&] { type(QStringLiteral("right")); });
    });
    // The file does not have to exist: only its name goes into the label, and the check alone
    // decides whether a password opens it.
    const auto password = askTemplatePassword(nullptr, dir_.filePath(QStringLiteral("sealed.fr3")), opens);
    QVERIFY(password.has_value());
    QVERIFY(password->sameAs(TemplatePassword(u"right")));
    QCOMPARE(tried, (QStringList{QStringLiteral("wrong"), QStringLiteral("right")}));
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0], QStringLiteral("Password for sealed.fr3:"));
    // The second prompt puts the wrong-password notice on a line above the usual label.
    QCOMPARE(labels[1], QStringLiteral("Wrong password. Try again.\nPassword for sealed.fr3:"));
}

void TestReportUi::sealingWarnsOfALostPassword() {
    QString warning;
    // Reads the new-password dialog while it is open, then rejects it, so the call below returns
    // no password.
    QTimer::singleShot(50, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lostPasswordWarning")))
            warning = label->isVisible() ? label->text() : QString();
        static_cast<QDialog*>(dialog)->reject();
    });
    QVERIFY(!askNewTemplatePassword(nullptr).has_value());
    QVERIFY2(warning.startsWith(QStringLiteral("A lost password cannot be recovered")), qPrintable(warning));
}

// QTEST_MAIN creates the application object the widgets need, then runs the private slots in
// order, calling init before each.
QTEST_MAIN(TestReportUi)
#include "test_report_ui.moc"
