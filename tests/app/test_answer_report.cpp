/*
 * Exercises the answer report end to end: an AnswerTable holding one answer record, the
 * TriageDataSource that exposes it to a ReportEngine, and the preview and design commands that
 * open modal dialogs on that engine. The dialogs run their own event loops, so the preview and
 * design helpers listen for previewReady or designerReady. They then queue a zero-delay callback
 * that inspects the open dialog, runs the test's own steps and closes it, which lets the command
 * return. Before each test, init clears the report windows' settings and rewrites path_ from the
 * answer design, so a saved, sealed or broken template does not carry into the next test. Further
 * tests cover the audit variables, the figure check's marks in the preview and in every export
 * format, and export file names.
 */
#include "app/report/answer_report.h"
#include "app/window/answer_preview.h"
#include "figures/figure_check.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "output/report/template_io.h"
#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/preview_dialog.h"
#include "tests/output/report/dialog_fixture.h"
#include "tests/output/report/report_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace app;
using output::DesignerDialog;
using output::PreviewDialog;
using output::ReportError;
using output::ReportPages;
using output::ReportTemplate;
using output::TemplatePassword;
using output::TextLine;
using namespace reporttest;

// The window's answer report: the answer table and its data source, the preview and design commands,
// and the names the report windows are given.
class TestAnswerReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answerTableFields_data();
    void answerTableFields();
    void oneRecordPerRun();
    void shippedTemplateIsTheAnswerDesign();
    void previewShowsTheAnswer_data();
    void previewShowsTheAnswer();
    void twoPreviewsInARow();
    void missingTemplate();
    void unreadableTemplate();
    void malformedTemplateShowsErrors();
    void settingsUnderTheProgramsName();
    void designedChangeShowsInNextPreview_data();
    void designedChangeShowsInNextPreview();
    void designerOnTheAnswerDesignAsksForFileName();
    void secondOpenDoesNothing();
    void sealedTemplateThroughDesignerAndPreview();
    void auditValues_data();
    void auditValues();
    void earlierTemplateStillLoads();
    void designerListsTheAuditValues();
    void figuresMarkedInEveryOutput();
    void figuresInAUsersTemplate();
    void exportNameFromKindAndPeriod_data();
    void exportNameFromKindAndPeriod();

private:
    // What one preview run saw. pages and recordsWhileShown stay -1 when no dialog reached the
    // queued callback, so a run that never opened is easy to tell apart.
    struct Run {
        bool opened = false;
        int pages = -1;
        std::vector<TextLine> lines; // every line of every page
        QStringList text;
        // Read inside the dialog's event loop, because the preview helper requires the table to be
        // closed again once the command returns.
        bool tableOpenWhileShown = false;
        int recordsWhileShown = -1;
    };
    // Runs the preview command; `whileOpen` runs once the modal preview is up, then it is closed.
    Run preview(AnswerReport& report, const QString& path, const QString& caseno, const QString& answer,
                const std::function<void(PreviewDialog&)>& whileOpen = {});
    // Uses the template beside the program, the designed case label and the short Arabic answer,
    // which is what most tests need.
    Run preview(AnswerReport& report, const std::function<void(PreviewDialog&)>& whileOpen = {}) {
        return preview(report, path_, QStringLiteral("Caseno "), shortArabic(), whileOpen);
    }
    // Runs the design command; `whileOpen` runs once the modal designer is up, which is then closed
    // (unsaved changes discarded). Returns how many designers opened.
    int design(AnswerReport& report, const std::function<void(DesignerDialog&)>& whileOpen);
    // Writes content over name in the temporary directory and returns its path, or an empty string
    // when the file cannot be opened for writing; init checks for that empty string.
    QString writeTemplate(const QByteArray& content, const QString& name);
    // Current bytes of path_, or empty when it cannot be opened; used to see what Save put on
    // disk.
    QByteArray fileBytes() const;

    // One temporary directory for the whole test case, holding the config folder and every
    // template the tests write.
    QTemporaryDir dir_;
    QString path_; // the template beside the program
};

namespace {

// Passed to setKdfLimits on each designer that seals a template in this file.
const output::KdfLimits fast{1, 64 * 1024};

// The answer table with its data source and an engine on the answer design, filled as the preview
// command fills it.
struct AnswerFixture {
    // Declared before triage, which is built on it; the order of the members fixes the order of
    // construction.
    AnswerTable table;
    TriageDataSource triage{table};
    output::ReportEngine engine{answerDesign()};

    // Registers the source and gives the engine the empty audit values and an empty FiguresChecked
    // before anything prints, then opens the table and posts one record with the two given fields.
    AnswerFixture(const QString& caseno, const QString& answer) {
        engine.addDataSource(&triage);
        engine.setVariables(app::auditValues(std::nullopt));
        engine.setVariable(QStringLiteral("FiguresChecked"), QString());
        table.open();
        table.append();
        table.setField(QStringLiteral("caseno"), caseno);
        table.setField(QStringLiteral("result"), answer);
        table.post();
    }
};

// Gathers, page by page, the text of each line drawn by the named object; the list is empty when
// that object printed nothing.
QStringList objectLines(const ReportPages& pages, const QString& object) {
    QStringList out;
    for (const auto& page : pages.pages)
        for (const auto& line : page.lines)
            if (line.objectName == object)
                out << line.text;
    return out;
}

} // namespace

// Runs once, before any test: it gives keepUserFilesIn a folder inside the temporary directory and
// fixes path_, which init rewrites before each test.
void TestAnswerReport::initTestCase() {
    keepUserFilesIn(dir_.filePath(QStringLiteral("config")));
    path_ = dir_.filePath(QStringLiteral("result.fr3"));
}

// The settings group is cleared so zoom values saved by one test are not read by the next.
// result.fr3 is rewritten from the answer design because several tests save, seal or replace it.
void TestAnswerReport::init() {
    QSettings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI")).clear();
    QVERIFY(!writeTemplate(output::writeTemplate(answerDesign()), QStringLiteral("result.fr3")).isEmpty());
}

QString TestAnswerReport::writeTemplate(const QByteArray& content, const QString& name) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

QByteArray TestAnswerReport::fileBytes() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// previewReady hands over the dialog before its modal loop runs, and report.preview blocks until
// that loop ends. The checks are therefore queued with singleShot(0) on the dialog: they run once
// the loop is going and are dropped if the dialog is destroyed first. After gathering the pages
// and the table state and running whileOpen, reject ends the loop so report.preview returns. When
// the template cannot be opened, previewReady never fires and the run comes back with opened
// false.
TestAnswerReport::Run TestAnswerReport::preview(AnswerReport& report, const QString& path,
                                                const QString& caseno, const QString& answer,
                                                const std::function<void(PreviewDialog&)>& whileOpen) {
    Run run;
    const auto connection = connect(&report, &AnswerReport::previewReady, this, [&](PreviewDialog* dialog) {
        run.opened = true;
        QTimer::singleShot(0, dialog, [&, dialog] {
            run.pages = dialog->pageCount();
            for (const auto& page : dialog->pages().pages)
                for (const auto& line : page.lines) {
                    run.lines.push_back(line);
                    run.text << line.text;
                }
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
    // Disconnected so later commands on the same report do not run this run's callback.
    disconnect(connection);
    // The table is open only while the preview is up; its record goes with it.
    [&] {
        QVERIFY(!report.table().isOpen());
        QCOMPARE(report.table().recordCount(), 0);
    }();
    return run;
}

// Works like preview, but on designerReady. The unsaved prompt is answered Discard, so closing a
// modified designer never waits on a question, and reject is skipped when whileOpen has already
// closed the dialog. The count is 0 when the command opens nothing, as happens while a designer is
// already open.
int TestAnswerReport::design(AnswerReport& report, const std::function<void(DesignerDialog&)>& whileOpen) {
    int opened = 0;
    const auto connection = connect(&report, &AnswerReport::designerReady, this, [&](DesignerDialog* d) {
        ++opened;
        d->setUnsavedPrompt([](QWidget*) { return DesignerDialog::UnsavedChoice::Discard; });
        QTimer::singleShot(0, d, [&, d] {
            QVERIFY(d->isVisible());
            QVERIFY(d->isModal());
            whileOpen(*d);
            if (d->isVisible())
                d->reject();
        });
    });
    report.design(nullptr);
    disconnect(connection);
    return opened;
}

void TestAnswerReport::answerTableFields_data() {
    QTest::addColumn<QString>("caseno");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("storedCaseno");
    QTest::newRow("label as designed") << QStringLiteral("Caseno ") << QString() << QStringLiteral("Caseno ");
    // A 25-character case number is stored as its first 20 characters, while an answer of 100000
    // characters is kept whole.
    QTest::newRow("case number cut to 20")
        << QString(25, QLatin1Char('7')) << QStringLiteral("x") << QString(20, QLatin1Char('7'));
    QTest::newRow("answer kept whole")
        << QStringLiteral("C") << QString(100000, QChar(0x0645)) << QStringLiteral("C");
}

void TestAnswerReport::answerTableFields() {
    QFETCH(QString, caseno);
    QFETCH(QString, answer);
    QFETCH(QString, storedCaseno);
    // A null answer is passed as an empty string, so the result field is set and reads back
    // non-null, unlike name, which is never set.
    AnswerFixture f(caseno, answer.isNull() ? QStringLiteral("") : answer);
    QCOMPARE(f.triage.value(0, QStringLiteral("caseno")).toString(), storedCaseno);
    QVERIFY(f.triage.value(0, QStringLiteral("name")).isNull());
    const QVariant result = f.triage.value(0, QStringLiteral("result"));
    QVERIFY(!result.isNull());
    QCOMPARE(result.toString(), answer.isNull() ? QString() : answer);
    // Fields the table does not have are refused.
    QVERIFY_THROWS_EXCEPTION(ReportError, f.table.setField(QStringLiteral("password"), QStringLiteral("x")));
}

// The data source's range is the current record only, however many the table has seen.
void TestAnswerReport::oneRecordPerRun() {
    // A second record goes into the same table: the table then counts 2, but the source still
    // offers one row, the latest, and that is what prints.
    AnswerFixture f(QStringLiteral("A-1"), QStringLiteral("first answer"));
    f.table.append();
    f.table.setField(QStringLiteral("caseno"), QStringLiteral("A-2"));
    f.table.setField(QStringLiteral("result"), QStringLiteral("second answer"));
    f.table.post();
    QCOMPARE(f.table.recordCount(), 2);
    QCOMPARE(f.triage.rowCount(), 1);
    const ReportPages pages = f.engine.prepare(printTime);
    QVERIFY2(pages.errors.isEmpty(), qPrintable(pages.errors.join('\n')));
    QCOMPARE(objectLines(pages, QStringLiteral("Rich1")), QStringList{QStringLiteral("second answer")});
    QCOMPARE(objectLines(pages, QStringLiteral("Memo1")), QStringList{QStringLiteral("A-2")});

    // After close the source offers no row, nothing prints, and append is refused.
    f.table.close();
    QCOMPARE(f.triage.rowCount(), 0);
    QVERIFY(objectLines(f.engine.prepare(printTime), QStringLiteral("Rich1")).isEmpty());
    QVERIFY_THROWS_EXCEPTION(ReportError, f.table.append());
}

// The template shipped beside the program is the answer design the window starts with.
void TestAnswerReport::shippedTemplateIsTheAnswerDesign() {
    // Read from the source tree, the shipped file must parse without errors to the same template
    // as answerDesign, which is also what a new AnswerReport's engine starts with.
    QFile shipped(QStringLiteral(ZELMORA_SOURCE_DIR "/app/report/result.fr3"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const auto read = output::readTemplate(shipped.readAll());
    QVERIFY2(read.errors.isEmpty(), qPrintable(read.errors.join('\n')));
    QCOMPARE(read.reportTemplate, answerDesign());
    AnswerReport report;
    QCOMPARE(report.engine().reportTemplate(), answerDesign());
}

void TestAnswerReport::previewShowsTheAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("pages");
    QTest::newRow("short Arabic") << shortArabic() << 1;
    QTest::newRow("three pages") << longArabic(44) << 3;
    QTest::newRow("empty answer box") << QString() << 1;
}

void TestAnswerReport::previewShowsTheAnswer() {
    QFETCH(QString, answer);
    QFETCH(int, pages);
    AnswerReport report;
    // The preview opens at 100 percent on page 1 with Edit enabled. When REPORT_SHOTS is set, a
    // picture of the dialog is saved into that folder, named by the page count.
    const Run run = preview(report, path_, QStringLiteral("Caseno "), answer, [](PreviewDialog& d) {
        QCOMPARE(d.zoomPercent(), 100);
        QCOMPARE(d.currentPage(), 1);
        // Edit opens the designer.
        QVERIFY(d.findChild<QAction*>(QStringLiteral("editAction"))->isEnabled());
        if (qEnvironmentVariableIsSet("REPORT_SHOTS"))
            d.grab().save(qEnvironmentVariable("REPORT_SHOTS") +
                          QStringLiteral("/preview-%1.png").arg(d.pageCount()));
    });
    QVERIFY(run.opened);
    // The long answer must run to three pages, the others to one; the table holds exactly one
    // record while the dialog is shown.
    QCOMPARE(run.pages, pages);
    QVERIFY(run.tableOpenWhileShown);
    QCOMPARE(run.recordsWhileShown, 1);
    QVERIFY(run.text.contains(QStringLiteral("Caseno")));
    QCOMPARE(arabicWords(run.text.join(QLatin1Char(' '))), arabicWords(answer));
    // Previewing loads the template into the engine, which keeps the path it came from.
    QCOMPARE(report.engine().fileName(), path_);
}

// Each preview shows the record it was given, never an accumulation of earlier ones.
void TestAnswerReport::twoPreviewsInARow() {
    AnswerReport report;
    const Run first = preview(report, path_, QStringLiteral("Caseno "), QStringLiteral("first answer"));
    // The second run uses a different case label, so the designed Caseno label must be missing
    // from it.
    const Run second = preview(report, path_, QStringLiteral("Case 2"), QStringLiteral("second answer"));
    QCOMPARE(first.recordsWhileShown, 1);
    QCOMPARE(second.recordsWhileShown, 1);
    QVERIFY(first.text.contains(QStringLiteral("first answer")));
    QVERIFY(second.text.contains(QStringLiteral("second answer")));
    QVERIFY(!second.text.contains(QStringLiteral("first answer")));
    QVERIFY(second.text.contains(QStringLiteral("Case 2")));
    QVERIFY(!second.text.contains(QStringLiteral("Caseno")));
}

// No template: the report is left empty and the preview shows an empty report.
void TestAnswerReport::missingTemplate() {
    AnswerReport report;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    // A missing file is not an error: the preview still opens, on an empty report of 0 pages.
    const Run run = preview(report, dir_.filePath(QStringLiteral("absent/result.fr3")),
                            QStringLiteral("Caseno "), shortArabic());
    QVERIFY(run.opened);
    QCOMPARE(run.pages, 0);
    QVERIFY(errors.isEmpty());
    QVERIFY(report.engine().reportTemplate().isEmpty());
}

// A template that exists but cannot be read: no preview, no message, the report stays cleared.
void TestAnswerReport::unreadableTemplate() {
    AnswerReport report;
    bool errorBox = false;
    report.setErrorBox([&](QWidget*, const QStringList&) { errorBox = true; });
    const QString folder = dir_.filePath(QStringLiteral("folder.fr3"));
    QVERIFY(QDir().mkpath(folder));
    // A folder named like a template and a file holding only a first line both go through the same
    // report, so the cleared state is checked after each.
    const QString garbage = writeTemplate("object frxReport1: TfrxReport", QStringLiteral("garbage.fr3"));
    for (const QString& path : {folder, garbage}) {
        const Run run = preview(report, path, QStringLiteral("Caseno "), shortArabic());
        QVERIFY(!run.opened);
        QVERIFY(!errorBox);
        QVERIFY(report.engine().reportTemplate().isEmpty());
    }
}

// Faults inside a template go to the engine's error box; the preview still opens with what loaded.
void TestAnswerReport::malformedTemplateShowsErrors() {
    AnswerReport report;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    QByteArray content = output::writeTemplate(answerDesign());
    // Adds an expression the engine does not know; chop(15) then cuts into the closing tags, so
    // the reader also reports a fault naming its line.
    content.replace("[Page#]", "[Page#] of [Pages]");
    content.chop(15); // cut inside the closing tags
    const Run run = preview(report, writeTemplate(content, QStringLiteral("malformed.fr3")),
                            QStringLiteral("Caseno "), shortArabic());
    QVERIFY(run.opened);
    QCOMPARE(run.pages, 1);
    QVERIFY(run.text.contains(QStringLiteral("Caseno")));
    // Exactly one message for the unknown expression, and at least one that names a line.
    QVERIFY2(errors.filter(QStringLiteral("unknown expression [Pages]")).size() == 1,
             qPrintable(errors.join('\n')));
    QVERIFY2(errors.filter(QStringLiteral("line")).size() >= 1, qPrintable(errors.join('\n')));
}

// The report windows keep their settings in the program's own store and name the program in exports.
void TestAnswerReport::settingsUnderTheProgramsName() {
    // The export options name the program as both creator and title.
    const auto options = answerReportOptions();
    QCOMPARE(options.document.creator, QStringLiteral("Zelmora AI"));
    QCOMPARE(options.document.title, QStringLiteral("Zelmora AI"));
    AnswerReport report;
    preview(report, [](PreviewDialog& d) { d.setZoomPercent(150); });
    // Index 0 of the designer's zoom box is stored as 50; the preview's 150 is stored too and read
    // back by the next preview.
    design(report, [](DesignerDialog& d) { child<QComboBox>(d, "zoomBox")->setCurrentIndex(0); });
    QSettings settings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI"));
    QCOMPARE(settings.value(QStringLiteral("Report/Preview/zoom")).toInt(), 150);
    QCOMPARE(settings.value(QStringLiteral("Report/Designer/zoom")).toInt(), 50);
    int zoomNextTime = 0;
    preview(report, [&](PreviewDialog& d) { zoomNextTime = d.zoomPercent(); });
    QCOMPARE(zoomNextTime, 150);
}

void TestAnswerReport::designedChangeShowsInNextPreview_data() {
    QTest::addColumn<bool>("fromPreview");
    QTest::newRow("design command") << false;
    QTest::newRow("preview's Edit") << true;
}

void TestAnswerReport::designedChangeShowsInNextPreview() {
    QFETCH(bool, fromPreview);
    AnswerReport report;
    int designers = 0;
    // Shared by both paths: it counts designers, checks the starting design, makes Memo1 print the
    // case field and saves through the Save action.
    const auto edit = [&](DesignerDialog& d) {
        ++designers;
        QCOMPARE(d.design(), answerDesign());
        editMemo1(d, QStringLiteral("Case: [frxtriage.\"caseno\"]"));
        QVERIFY(d.isModified());
        // Save goes back to the file the preview loaded, without asking.
        d.setFileNamePrompt([](QWidget*, const QString&) {
            // QFAIL returns with no value, which this QString-returning prompt cannot do, so it
            // sits in its own lambda.
            [] { QFAIL("asked for a file name"); }();
            return QString();
        });
        child<QAction>(d, "saveAction")->trigger();
        QVERIFY(!d.isModified());
    };

    const Run before = preview(report, [&](PreviewDialog& p) {
        if (!fromPreview)
            return;
        // From the preview, Edit opens the designer inside the preview's own modal loop, so the
        // designer callback is connected only around that trigger.
        const auto connection = connect(&report, &AnswerReport::designerReady, this, [&](DesignerDialog* d) {
            QTimer::singleShot(0, d, [&, d] {
                edit(*d);
                d->reject();
            });
        });
        child<QAction>(p, "editAction")->trigger();
        disconnect(connection);
        // Back from the designer, the preview shows the saved design.
        verifyMemo1(allLines(p.pages()), QStringLiteral("Case: Caseno"));
    });
    QVERIFY(before.opened);
    // The first preview shows the unedited output; it is trimmed because the case label passed
    // ends in a space.
    QCOMPARE(lineOf(before.lines, QStringLiteral("Memo1"))->text.trimmed(), QStringLiteral("Caseno"));
    if (!fromPreview)
        QCOMPARE(design(report, edit), 1);
    QCOMPARE(designers, 1);

    // What Save wrote to path_ must read back as the engine's template, and the next preview must
    // print it.
    QCOMPARE(output::readTemplate(fileBytes()).reportTemplate, report.engine().reportTemplate());
    const Run after = preview(report);
    QVERIFY(after.opened);
    verifyMemo1(after.lines, QStringLiteral("Case: Caseno"));
}

// Before any preview the designer shows the answer design; with no file behind it, Save asks for a
// name starting from "result.fr3", and a new template's data band reads frxtriage.
void TestAnswerReport::designerOnTheAnswerDesignAsksForFileName() {
    AnswerReport report;
    QStringList suggested;
    const QString chosen = dir_.filePath(QStringLiteral("mine"));
    QCOMPARE(design(report,
                    [&](DesignerDialog& d) {
                        QCOMPARE(d.design(), answerDesign());
                        // The first prompt answers empty, which cancels the save; the second,
                        // after New, returns a name without an extension.
                        d.setFileNamePrompt([&](QWidget*, const QString& s) {
                            suggested << s;
                            return suggested.size() == 1 ? QString() : chosen;
                        });
                        QVERIFY(!d.save()); // cancelled: nothing written
                        child<QAction>(d, "newAction")->trigger();
                        // A new template's first band reads the triage source.
                        QCOMPARE(d.design().bands.at(0).dataSource, QStringLiteral("frxtriage"));
                        d.addObject(output::ObjectKind::Text);
                        QVERIFY(d.save());
                    }),
             1);
    // Both saves suggest result.fr3 as the starting name.
    QCOMPARE(suggested, (QStringList{QStringLiteral("result.fr3"), QStringLiteral("result.fr3")}));
    // The engine keeps the chosen name with .fr3 appended, and that file holds the engine's
    // template.
    QCOMPARE(report.engine().fileName(), chosen + QStringLiteral(".fr3"));
    QFile saved(chosen + QStringLiteral(".fr3"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(output::readTemplate(saved.readAll()).reportTemplate, report.engine().reportTemplate());
}

void TestAnswerReport::secondOpenDoesNothing() {
    AnswerReport report;
    int inner = -1;
    QCOMPARE(design(report,
                    [&](DesignerDialog&) {
                        // While the first designer is open, a second design command opens nothing
                        // and reports 0 designers.
                        QVERIFY(report.designerOpen());
                        inner = design(report, [](DesignerDialog&) { QFAIL("a second designer opened"); });
                    }),
             1);
    QCOMPARE(inner, 0);
    QVERIFY(!report.designerOpen());
    // Once closed, the command opens it again.
    QCOMPARE(design(report, [](DesignerDialog&) {}), 1);
}

// Saved sealed from the designer, opened by the next preview with the password; Save keeps it sealed,
// and a wrong password is told while a cancelled prompt stays silent, leaving the report cleared.
void TestAnswerReport::sealedTemplateThroughDesignerAndPreview() {
    AnswerReport report;
    // A first preview loads path_ into the engine, so the designer's Save writes there.
    QVERIFY(preview(report).opened);
    int passwordsAsked = 0;
    // Returns a designer setup for one password. password is captured by value because the prompts
    // are stored in the dialog and called after sealWith has returned, while the counter is shared
    // by reference.
    const auto sealWith = [&](const QString& password) {
        return [&, password](DesignerDialog& d) {
            d.setKdfLimits(fast);
            d.setFileNamePrompt([&](QWidget*, const QString& suggested) { return suggested; });
            d.setNewPasswordPrompt([&, password](QWidget*) {
                ++passwordsAsked;
                return std::optional<TemplatePassword>(TemplatePassword(password));
            });
        };
    };
    design(report, [&](DesignerDialog& d) {
        sealWith(QStringLiteral("first"))(d);
        editMemo1(d, QStringLiteral("Case: [frxtriage.\"caseno\"]"));
        child<QAction>(d, "saveEncryptedAction")->trigger();
        QVERIFY(!d.isModified());
    });
    QCOMPARE(passwordsAsked, 1);
    // Save Encrypted asked for one password and left a sealed file, which the engine also records.
    QVERIFY(output::isEncryptedTemplate(fileBytes()));
    QVERIFY(report.engine().fileEncrypted());

    QString given = QStringLiteral("first");
    QStringList asked;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    // A null given stands for the user cancelling the prompt.
    report.setPasswordPrompt([&](const QString& path) -> std::optional<TemplatePassword> {
        asked << path;
        if (given.isNull())
            return std::nullopt; // the user cancelled
        return TemplatePassword(given);
    });
    const Run sealed = preview(report);
    QVERIFY(sealed.opened);
    // The preview asked once, naming the sealed file.
    QCOMPARE(asked, QStringList{path_});
    verifyMemo1(sealed.lines, QStringLiteral("Case: Caseno"));

    // Plain Save on a sealed template seals it again, under a password asked anew.
    design(report, [&](DesignerDialog& d) {
        sealWith(QStringLiteral("second"))(d);
        selectInTree(d, QStringLiteral("Memo1 (Text)"));
        child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(15.0);
        QVERIFY(d.save());
    });
    // Plain Save asked for a second password, and the first one no longer opens the file.
    QCOMPARE(passwordsAsked, 2);
    QVERIFY(output::isEncryptedTemplate(fileBytes()));
    QVERIFY_THROWS_EXCEPTION(ReportError,
                             (void)output::decryptTemplate(fileBytes(), TemplatePassword(u"first")));

    QVERIFY(errors.isEmpty());
    given = QStringLiteral("first"); // now wrong
    // A wrong password keeps the preview shut, clears the report and shows one message beginning
    // Wrong password.
    QVERIFY(!preview(report).opened);
    QVERIFY(report.engine().reportTemplate().isEmpty());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(QStringLiteral("Wrong password")), qPrintable(errors.front()));
    // Cancelling the prompt is the user's choice: nothing opens and nothing is said.
    given = QString();
    QVERIFY(!preview(report).opened);
    QCOMPARE(errors.size(), 1);
    // The cleared report gives the designer an empty design.
    design(report, [](DesignerDialog& d) { QVERIFY(d.design().isEmpty()); });
    given = QStringLiteral("second");
    const Run reopened = preview(report);
    QVERIFY(reopened.opened);
    // The font size saved under the second password shows in the reopened preview.
    QCOMPARE(lineOf(reopened.lines, QStringLiteral("Memo1"))->font.pointSize, 15.0);

    // Once opened, the template opens again for the rest of the run without asking.
    const qsizetype askedSoFar = asked.size();
    // given becomes a password the file never had, so any further prompt would stop the previews
    // from opening; the prompt count must stay the same.
    given = QStringLiteral("not asked");
    QVERIFY(preview(report).opened);
    QVERIFY(preview(report).opened);
    QCOMPARE(asked.size(), askedSoFar);
    QCOMPARE(errors.size(), 1);
}

void TestAnswerReport::exportNameFromKindAndPeriod_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("name");
    // A period that covers all of one month gives the kind in lowercase with hyphens, then year
    // and month; any other period gives both full dates joined by -to-.
    QTest::newRow("a month") << "Trial Balance" << QDate(2026, 11, 1) << QDate(2026, 11, 30)
                             << "trial-balance-2026-11";
    // The leap day counts as the end of the month.
    QTest::newRow("February of a leap year")
        << "Stock Transactions" << QDate(2028, 2, 1) << QDate(2028, 2, 29) << "stock-transactions-2028-02";
    QTest::newRow("part of a month") << "Trial Balance" << QDate(2026, 11, 1) << QDate(2026, 11, 29)
                                     << "trial-balance-2026-11-01-to-2026-11-29";
    QTest::newRow("across months") << "Trial Balance" << QDate(2026, 11, 3) << QDate(2026, 12, 15)
                                   << "trial-balance-2026-11-03-to-2026-12-15";
    // An empty kind falls back to answer.
    QTest::newRow("no kind chosen") << "" << QDate(2026, 1, 1) << QDate(2026, 1, 31) << "answer-2026-01";
    // Dots and slashes are dropped, and the double space becomes one hyphen.
    QTest::newRow("path characters dropped") << "../Stock  Transactions/" << QDate(2026, 1, 1)
                                             << QDate(2026, 1, 31) << "stock-transactions-2026-01";
}

void TestAnswerReport::exportNameFromKindAndPeriod() {
    QFETCH(QString, kind);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, name);
    QCOMPARE(app::exportBaseName(kind, from, to), name);
}

void TestAnswerReport::auditValues_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("rowsInRange");
    QTest::addColumn<QString>("rowsText");
    QTest::newRow("every row") << QStringLiteral("rows") << qint64(820) << qint64(820)
                               << QStringLiteral("820 rows, full");
    QTest::newRow("cut by the fetch limit") << QStringLiteral("rows") << qint64(100000) << qint64(123456)
                                            << QStringLiteral("100,000 of 123,456 rows");
    QTest::newRow("summary") << QStringLiteral("summary") << qint64(42) << qint64(123456)
                             << QStringLiteral("summary of 123,456 rows");
}

// Every audit value reaches a template by name, and the shipped template's footer carries the line.
void TestAnswerReport::auditValues() {
    QFETCH(QString, form);
    QFETCH(qint64, rows);
    QFETCH(qint64, rowsInRange);
    QFETCH(QString, rowsText);
    history::Entry ask;
    ask.askedAt = QDateTime(QDate(2026, 12, 1), QTime(6, 30, 5), Qt::UTC);
    ask.kind = app::ReportKind::TrialBalance;
    ask.from = QDate(2026, 11, 1);
    ask.to = QDate(2026, 11, 30);
    ask.form = form == QLatin1String("summary") ? app::RequestForm::Summary : app::RequestForm::Rows;
    ask.rows = rows;
    ask.rowsInRange = rowsInRange;
    ask.model = QStringLiteral("gpt-6-sol");
    ask.serviceHost = QStringLiteral("api.openai.com");
    // A 64-character hash, of which the printed RequestHash keeps the first 16 characters.
    ask.bodySha256 = QStringLiteral("0123456789abcdef").repeated(4);
    const QString askedAt = ask.askedAtText();

    AnswerFixture f(QStringLiteral("Caseno "), QStringLiteral("Balanced."));
    // The ask's values replace the fixture's empty ones by name.
    for (const auto& [name, value] : app::auditValues(ask))
        f.engine.setVariable(name, value);
    ReportTemplate t = answerDesign();
    // Names copies the last object of the first band, keeping its other settings, and gets a new
    // name, size and a text naming every audit value.
    output::ReportObject names = t.bands.front().objects.back();
    names.name = QStringLiteral("Names");
    names.geometry = QRectF(0, 0, 190, 40);
    names.text = QStringLiteral("[AskedAt]|[Kind]|[Period]|[Rows]|[Model]|[ServiceHost]|[RequestHash]");
    t.bands.front().objects.push_back(names);
    f.engine.setReportTemplate(t);
    const ReportPages pages = f.engine.prepare();
    QVERIFY2(pages.errors.isEmpty(), qPrintable(pages.errors.join('\n')));
    // Lines are joined with nothing because the long text may wrap across several lines of the
    // object.
    QCOMPARE(objectLines(pages, QStringLiteral("Names")).join(QString()),
             QStringList({askedAt, QStringLiteral("Trial Balance"),
                          QStringLiteral("2026-11-01 to 2026-11-30"), rowsText, QStringLiteral("gpt-6-sol"),
                          QStringLiteral("api.openai.com"), QStringLiteral("0123456789abcdef")})
                 .join(QLatin1Char('|')));
    // Memo5 is the shipped footer's audit line, built from the same values.
    QCOMPARE(
        objectLines(pages, QStringLiteral("Memo5")),
        QStringList{QStringLiteral("Asked %1 · Trial Balance 2026-11-01 to 2026-11-30 · %2 · gpt-6-sol · "
                                   "api.openai.com · request 0123456789abcdef")
                        .arg(askedAt, rowsText)});

    // An answer of no ask: the names are there, empty, and no error is raised.
    for (const auto& [name, value] : app::auditValues(std::nullopt))
        f.engine.setVariable(name, value);
    // With no ask all seven values are empty, so only the six separators remain and Memo5 prints
    // nothing.
    const ReportPages none = f.engine.prepare();
    QVERIFY(none.errors.isEmpty());
    QCOMPARE(objectLines(none, QStringLiteral("Names")).join(QString()), QStringLiteral("||||||"));
    QVERIFY(objectLines(none, QStringLiteral("Memo5")).join(QString()).isEmpty());
}

// A template saved before the audit line existed loads and prints as it did.
void TestAnswerReport::earlierTemplateStillLoads() {
    QFile earlier(QStringLiteral(ZELMORA_SOURCE_DIR "/tests/data/earlierTemplateStillLoads.fr3"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // A template saved before the audit values existed, copied into the temporary directory.
    const QString path = writeTemplate(earlier.readAll(), QStringLiteral("earlier.fr3"));
    AnswerReport report;
    history::Entry ask;
    ask.askedAt = QDateTime::currentDateTimeUtc();
    ask.bodySha256 = QStringLiteral("ab").repeated(32);
    // The ask carries a recognisable hash, none of which the old template may print.
    report.setAsk(ask);
    const Run run = preview(report, path, QStringLiteral("Caseno "), QStringLiteral("Balanced."));
    QVERIFY(run.opened);
    QVERIFY(report.engine().loadErrors().isEmpty());
    QCOMPARE(run.pages, 1);
    QVERIFY(run.text.contains(QStringLiteral("Balanced.")));
    QVERIFY(run.text.contains(QStringLiteral("1")));
    QVERIFY(!run.text.join(QString()).contains(QStringLiteral("abababab")));
}

void TestAnswerReport::designerListsTheAuditValues() {
    AnswerReport report;
    const int opened = design(report, [](DesignerDialog& d) {
        auto* fields = d.findChild<QComboBox*>(QStringLiteral("fieldBox"));
        QVERIFY(fields);
        QStringList items;
        for (int i = 0; i < fields->count(); ++i)
            items << fields->itemText(i);
        // The field list gives the table's three fields, then the audit variables, then the two
        // figure-check variables, in that order.
        QCOMPARE(items, (QStringList{"caseno", "name", "result", "AskedAt", "Kind", "Period", "Rows", "Model",
                                     "ServiceHost", "RequestHash", "AuditLine", "FiguresChecked",
                                     "FiguresNotFound"}));
    });
    QCOMPARE(opened, 1);
}

namespace {

// An answer with one figure the rows give and two they do not, and its check.
const QString kCheckedAnswer =
    QStringLiteral("Cash took in 1,284,560.75; growth 18.4% against a budget of 12,400.");

figures::FigureCheck checkedAnswer() {
    using Kind = base::ValueTable::Kind;
    base::ValueTable rows;
    for (const char* text : {"id", "account_type", "account_name"})
        rows.addColumn(text, Kind::Text);
    rows.addColumn("debit", Kind::Number, 2);
    rows.addColumn("credit", Kind::Number, 2);
    const auto row = [&](const char* id, const char* type, const char* name, int debit, int credit) {
        rows.addText(0, id);
        rows.addText(1, type);
        rows.addText(2, name);
        rows.addNumber(3, debit);
        rows.addNumber(4, credit);
        rows.endRow();
    };
    // The number columns have two decimals, so debit 128456075 reads as 1,284,560.75, the answer's
    // first figure. The answer's other two figures match nothing in the rows, which gives 1 found
    // of 3.
    row("1101", "Assets", "Cash", 128456075, 0);
    row("2101", "Liabilities", "Suppliers", 0, 25000000);
    return figures::checkFigures(kCheckedAnswer, figures::Facts::fromRows(rows));
}

// Whole file, or empty when it cannot be opened.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The figures not found carry a dagger and are listed under the answer, and the footer gives the
// check's line: in the preview and in the PDF, HTML and RTF files, all drawn from the same pages.
void TestAnswerReport::figuresMarkedInEveryOutput() {
    AnswerReport report;
    // The check is tied to this exact answer text.
    report.setFigureCheck(kCheckedAnswer, checkedAnswer());
    ReportPages pages;
    // Pages are prepared inside the preview, the only time the table holds the record.
    const Run run = preview(report, path_, QStringLiteral("Caseno "), kCheckedAnswer,
                            [&](PreviewDialog&) { pages = report.engine().prepare(); });
    const QString line = QStringLiteral("Figures: 1 of 3 found in the data");
    const QString list = QStringLiteral("† not found in the data sent: 18.4%, 12,400");
    QVERIFY(run.opened);
    QCOMPARE(objectLines(pages, QStringLiteral("Memo6")), QStringList{line});
    const QString answer = objectLines(pages, QStringLiteral("Rich1")).join(QLatin1Char(' '));
    QVERIFY2(answer.contains(QStringLiteral("1,284,560.75;")), qPrintable(answer));
    // Each figure not found gets a dagger right after it.
    QVERIFY2(answer.contains(QStringLiteral("18.4%† against a budget of 12,400†.")), qPrintable(answer));
    QVERIFY2(answer.endsWith(list), qPrintable(answer));

    const QString pdf = dir_.filePath(QStringLiteral("figures.pdf"));
    // The same pages go to each exporter, so each file must carry the line, the marks and the
    // list.
    output::PdfExporter().write(pages, pdf);
    const QString pdfLines = pdfText(pdf);
    QVERIFY2(pdfLines.contains(line), qPrintable(pdfLines));
    QVERIFY2(pdfLines.contains(QStringLiteral("12,400†")), qPrintable(pdfLines));
    QVERIFY2(pdfLines.contains(list), qPrintable(pdfLines));

    const QString html = dir_.filePath(QStringLiteral("figures.html"));
    output::HtmlExporter().write(pages, html);
    const QString htmlText = QString::fromUtf8(readAll(html));
    QVERIFY(htmlText.contains(line));
    QVERIFY(htmlText.contains(QStringLiteral("18.4%†")));

    const QString rtf = dir_.filePath(QStringLiteral("figures.rtf"));
    output::RtfExporter().write(pages, rtf);
    const QByteArray rtfText = readAll(rtf);
    QVERIFY(rtfText.contains(line.toLatin1()));
    QVERIFY(rtfText.contains("12,400\\u8224?"));

    // An answer edited after the check is printed as it stands, with no line in the footer.
    ReportPages edited;
    // The answer differs from the checked text by one added sentence, so no marks are drawn and
    // Memo6 prints one empty line.
    preview(report, path_, QStringLiteral("Caseno "), kCheckedAnswer + QStringLiteral(" Edited."),
            [&](PreviewDialog&) { edited = report.engine().prepare(); });
    QCOMPARE(objectLines(edited, QStringLiteral("Memo6")), QStringList{QString()});
    QVERIFY(!objectLines(edited, QStringLiteral("Rich1")).join(QLatin1Char(' ')).contains(QChar(0x2020)));
}

// A user's own template places the check where it likes.
void TestAnswerReport::figuresInAUsersTemplate() {
    ReportTemplate own = answerDesign();
    output::ReportObject notFound;
    notFound.name = QStringLiteral("Memo9");
    notFound.geometry = QRectF(0.0, 14.0, 110.0, 8.0);
    // A user's own object can name FiguresChecked and FiguresNotFound anywhere in its text.
    notFound.text = QStringLiteral("[FiguresChecked] — not in the data: [FiguresNotFound]");
    own.bands.front().objects.push_back(notFound);
    const QString path = writeTemplate(output::writeTemplate(own), QStringLiteral("own.fr3"));
    AnswerReport report;
    report.setFigureCheck(kCheckedAnswer, checkedAnswer());
    ReportPages pages;
    preview(report, path, QStringLiteral("Caseno "), kCheckedAnswer,
            [&](PreviewDialog&) { pages = report.engine().prepare(); });
    QVERIFY2(pages.errors.isEmpty(), qPrintable(pages.errors.join('\n')));
    QCOMPARE(
        objectLines(pages, QStringLiteral("Memo9")),
        QStringList{QStringLiteral("Figures: 1 of 3 found in the data — not in the data: 18.4%, 12,400")});
}

// QTEST_MAIN creates the application object the dialogs need.
QTEST_MAIN(TestAnswerReport)
#include "test_answer_report.moc"
