/*
 * Tests for the report designer and preview windows, each built on the `notes` sample engine that
 * NotesFixture fills. initTestCase points user settings at a temporary folder. init clears the
 * designer's settings and rewrites the plain sample template to `path_` before every test, so each
 * test starts from the same file. Prompts for file names, unsaved changes and passwords are
 * swapped for lambdas. Real modal dialogs are answered by zero-delay timers queued before the
 * blocking call; they fire once the dialog's event loop runs. Results are checked three ways: in
 * design(), in the engine's template, and in the file bytes read back through readTemplate or
 * decryptTemplate.
 */
#include "output/report/report_error.h"
#include "output/report/template_io.h"
#include "output/report/ui/design_surface.h"
#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/preview_dialog.h"
#include "output/report/ui/template_save.h"
#include "tests/output/report/dialog_fixture.h"
#include "tests/output/report/report_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

// Registers TemplatePlace with the meta-type system so clickSelects_data can use it as a data
// column and clickSelects can QFETCH it.
Q_DECLARE_METATYPE(output::TemplatePlace)

using namespace output;
using namespace reporttest;

// The designer on an engine of the tests' own: its property editor, design surface and saves, the
// preview's save, and the password prompts.
class TestDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void editShowsInPreviewAndSaves();
    void saveAsksForANameWithoutAFile();
    // Each slot ending in _data adds rows, and QtTest runs the slot of the same name once per row.
    void editChangesOnlyWhatWasEdited_data();
    void editChangesOnlyWhatWasEdited();
    void clickSelects_data();
    void clickSelects();
    void unsavedChangesOnClose_data();
    void unsavedChangesOnClose();
    void sealedSavesStaySealed();
    void previewSavesSealed();
    void failedSaveKeepsTheEngine_data();
    void failedSaveKeepsTheEngine();
    void newPasswordPrompt_data();
    void newPasswordPrompt();
    void passwordPrompt();

private:
    QByteArray fileBytes() const;

    // Holds the settings folder and every template these tests write; QTemporaryDir deletes it
    // when the test object goes away.
    QTemporaryDir dir_;
    QString path_; // the template the engine loads
};

namespace {

// Key-derivation limits passed to every sealing save here, through setKdfLimits on the designer
// and the last argument of saveTemplateFile.
const KdfLimits fast{1, 64 * 1024};

// The organization and application match the QSettings that init clears, so no stored size or zoom
// carries over between tests; defaultTemplateName is the name Save suggests when the engine has no
// file.
ReportWindowOptions testOptions() {
    ReportWindowOptions options;
    options.settingsOrganization = QStringLiteral("Report Tests");
    options.settingsApplication = QStringLiteral("designer");
    options.defaultTemplateName = QStringLiteral("sample.fr3");
    return options;
}

// The sample engine with one note, the template at `load` loaded when one is given, and a designer on it
// shown as its owner shows it; closing the designer discards unsaved changes.
struct DesignerFixture : NotesFixture {
    // The note's reference "Caseno " has a trailing space, so the text "Case: [notes.\"ref\"]"
    // lays out as "Case: Caseno ", and verifyMemo1 trims it to "Case: Caseno". With no `load`, the
    // engine keeps the sample design and has no file behind it.
    explicit DesignerFixture(const QString& load = {})
        : NotesFixture(QStringLiteral("Caseno "), shortArabic()) {
        if (!load.isEmpty() && !engine.loadFromFile(load))
            qFatal("no template at %s", qPrintable(load));
        dialog = std::make_unique<DesignerDialog>(engine, testOptions());
        // Discard is the default so closing a modified designer never blocks;
        // unsavedChangesOnClose installs its own answer.
        dialog->setUnsavedPrompt([](QWidget*) { return DesignerDialog::UnsavedChoice::Discard; });
        dialog->show();
        // Waits until the window is exposed, so clicks on the surface and grabs hit laid-out
        // widgets.
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qFatal("the designer did not show");
    }
    // Derived members are destroyed before the base subobject, so the dialog goes before the
    // engine and source it was built on.
    std::unique_ptr<DesignerDialog> dialog;
};

} // namespace

void TestDesigner::initTestCase() {
    // Runs before any window exists, so no window reads or writes the real user settings.
    keepUserFilesIn(dir_.filePath(QStringLiteral("config")));
    path_ = dir_.filePath(QStringLiteral("sample.fr3"));
}

void TestDesigner::init() {
    // Uses the same names as testOptions, so the zoom and size a previous test stored are gone.
    QSettings(QStringLiteral("Report Tests"), QStringLiteral("designer")).clear();
    QFile file(path_);
    // Truncate matters because an earlier test may have left a sealed, longer file at the same
    // path.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(writeTemplate(sampleDesign()));
}

// Returns an empty array when the file is missing or unreadable.
QByteArray TestDesigner::fileBytes() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An edit shows at once in the live preview; Save writes it to the engine's file without asking, and
// the engine's next preparation shows it.
void TestDesigner::editShowsInPreviewAndSaves() {
    DesignerFixture f(path_);
    DesignerDialog& d = *f.dialog;
    QCOMPARE(d.design(), sampleDesign());
    QVERIFY(!d.isModified());
    editMemo1(d, QStringLiteral("Case: [notes.\"ref\"]"));
    QVERIFY(d.isModified());
    // While there are unsaved edits, the title ends with the file name followed by " *".
    QVERIFY(d.windowTitle().endsWith(QStringLiteral("sample.fr3 *")));
    verifyMemo1(allLines(d.previewPages()), QStringLiteral("Case: Caseno"));
    // Screenshots are taken only when REPORT_SHOTS names a folder: first as shown, then after
    // switching designerTabs to its second tab.
    if (qEnvironmentVariableIsSet("REPORT_SHOTS")) {
        d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/designer.png"));
        child<QTabWidget>(d, "designerTabs")->setCurrentIndex(1);
        d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/designer-preview.png"));
    }
    // The template already has a file, so being asked for a name fails the test. QFAIL returns
    // void, which is why it sits in its own lambda inside one that must return a QString.
    d.setFileNamePrompt([](QWidget*, const QString&) {
        [] { QFAIL("asked for a file name"); }();
        return QString();
    });
    QStringList saved;
    connect(&d, &DesignerDialog::saved, this, [&](const QString& path) { saved << path; });
    child<QAction>(d, "saveAction")->trigger();
    QVERIFY(!d.isModified());
    QCOMPARE(saved, QStringList{path_});
    // After the save, the engine, the file on disk and a fresh PreviewDialog on that engine all
    // show the edit.
    QCOMPARE(f.engine.reportTemplate(), d.design());
    QCOMPARE(readTemplate(fileBytes()).reportTemplate, d.design());
    verifyMemo1(allLines(PreviewDialog(f.engine, testOptions()).pages()), QStringLiteral("Case: Caseno"));
}

// With no file behind the report, Save asks for a name starting from the options' default; New gives
// an A4 portrait template with 10 mm margins whose data band reads the engine's source.
void TestDesigner::saveAsksForANameWithoutAFile() {
    DesignerFixture f;
    DesignerDialog& d = *f.dialog;
    QCOMPARE(d.design(), sampleDesign());
    QStringList suggested;
    const QString chosen = dir_.filePath(QStringLiteral("mine"));
    d.setFileNamePrompt([&](QWidget*, const QString& s) {
        suggested << s;
        // The first prompt returns an empty string, which counts as a cancel; the second returns
        // `chosen`.
        return suggested.size() == 1 ? QString() : chosen;
    });
    QVERIFY(!d.save()); // cancelled: nothing written
    child<QAction>(d, "newAction")->trigger();
    // New replaces the design with a default PageSetup, which is A4 (210 mm wide) with 10 mm
    // margins, and one band bound to `notes`, the engine's only source.
    QCOMPARE(d.design().page, PageSetup{});
    QCOMPARE(d.design().page.width, 210.0);
    QCOMPARE(d.design().page.leftMargin, 10.0);
    QCOMPARE(d.design().bands.size(), size_t(1));
    QCOMPARE(d.design().bands.at(0).dataSource, QStringLiteral("notes"));
    // Adding a Text object to the empty new band names it Memo1 and selects it as object 0.
    d.addObject(ObjectKind::Text);
    QCOMPARE(d.selectedObject(), 0);
    QCOMPARE(child<QTreeWidget>(d, "designTree")->currentItem()->text(0), QStringLiteral("Memo1 (Text)"));
    QVERIFY(d.save());
    // Both prompts are offered the options' default name, since the engine had no file.
    QCOMPARE(suggested, (QStringList{QStringLiteral("sample.fr3"), QStringLiteral("sample.fr3")}));
    // Save appends ".fr3" to the bare name "mine", and no file named "mine" itself is written.
    QCOMPARE(f.engine.fileName(), chosen + QStringLiteral(".fr3"));
    QFile saved(chosen + QStringLiteral(".fr3"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(readTemplate(saved.readAll()).reportTemplate, f.engine.reportTemplate());
    QVERIFY(!QFile::exists(chosen));
}

void TestDesigner::editChangesOnlyWhatWasEdited_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("object");
    // Tahoma is not installed here: the font box shows a stand-in that must not leak into the object.
    QTest::newRow("date and time, right aligned") << QStringLiteral("Memo3 (Text)") << 0 << 3;
    QTest::newRow("rich text bound to the body") << QStringLiteral("Rich1 (Rich text)") << 1 << 0;
}

// Changing one property through the editor leaves every other property of the object as it was.
void TestDesigner::editChangesOnlyWhatWasEdited() {
    QFETCH(QString, item);
    QFETCH(int, band);
    QFETCH(int, object);
    DesignerFixture f;
    DesignerDialog& d = *f.dialog;
    selectInTree(d, item);
    // Starts from the sample object and changes only the fields the editor set, so any other field
    // the editor touches makes the comparison fail.
    ReportObject expected = sampleDesign().bands.at(size_t(band)).objects.at(size_t(object));
    expected.font.pointSize = 12.5;
    child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(12.5);
    QCOMPARE(d.design().bands.at(size_t(band)).objects.at(size_t(object)), expected);
    // moveTop keeps the height, so only y changes, to 3.25.
    expected.geometry.moveTop(3.25);
    child<QDoubleSpinBox>(d, "yBox")->setValue(3.25);
    QCOMPARE(d.design().bands.at(size_t(band)).objects.at(size_t(object)), expected);
}

void TestDesigner::clickSelects_data() {
    // Where to click, in mm from the page's corner as the surface lays it out (bands under captions).
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<TemplatePlace>("selects");
    QTest::addColumn<QString>("treeItem");
    // Each band is drawn under a caption. The title band starts at the 10 mm margin plus one
    // caption, and the data band below the title's 30 mm plus a second caption. For example, (60,
    // titleTop + 6) falls in both Memo1 (x 14..124, y 3..11 in the band) and Shape1 (y 0..26); the
    // text is chosen.
    const double titleTop = 10.0 + designCaptionHeight;
    const double dataTop = titleTop + 30.0 + designCaptionHeight;
    QTest::newRow("text over its frame: the text")
        << QPointF(10.0 + 50.0, titleTop + 6.0) << TemplatePlace{0, 1} << "Memo1 (Text)";
    // At x 110 and y 24 in the band, the point is below Memo1 and Memo2 (y 14..22) and left of
    // Memo3 (x 126..196), so only Shape1 is hit.
    QTest::newRow("the frame around it")
        << QPointF(10.0 + 100.0, titleTop + 24.0) << TemplatePlace{0, 0} << "Shape1 (Frame)";
    QTest::newRow("a band's caption")
        << QPointF(10.0 + 50.0, dataTop - 2.0) << TemplatePlace{1, -1} << "MasterData1 (Master data)";
    // Rich1 spans y 2..10 of the 12 mm data band, so 11 mm is empty band room and selects the band
    // itself (object -1).
    QTest::newRow("room in a band") << QPointF(10.0 + 100.0, dataTop + 11.0) << TemplatePlace{1, -1}
                                    << "MasterData1 (Master data)";
    // 200 mm is below every band, which selects nothing: the default TemplatePlace and the tree's
    // Page item.
    QTest::newRow("below the bands") << QPointF(10.0 + 50.0, 200.0) << TemplatePlace{} << "Page";
}

// A click on the design surface selects what is drawn there, in the tree and the property editor.
void TestDesigner::clickSelects() {
    QFETCH(QPointF, at);
    QFETCH(TemplatePlace, selects);
    QFETCH(QString, treeItem);
    DesignerFixture f;
    DesignerDialog& d = *f.dialog;
    // Starts on Memo4 in the footer, which no row expects, so every row must move the selection.
    d.select(2, 0);
    auto* surface = child<DesignSurface>(d, "designSurface");
    // Converts mm to pixels at the logical DPI and 75 % zoom; at 96 dpi that is 96 / 25.4 * 0.75 ≈
    // 2.83 px per mm, offset by the surface's gap.
    const double pixelsPerMm = surface->logicalDpiX() / 25.4 * 0.75; // the designer opens at 75 %
    QTest::mouseClick(surface, Qt::LeftButton, {},
                      QPoint(DesignSurface::gap + qRound(at.x() * pixelsPerMm),
                             DesignSurface::gap + qRound(at.y() * pixelsPerMm)));
    QCOMPARE(d.selectedBand(), selects.band);
    QCOMPARE(d.selectedObject(), selects.object);
    QCOMPARE(child<QTreeWidget>(d, "designTree")->currentItem()->text(0), treeItem);
}

void TestDesigner::unsavedChangesOnClose_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    // The choice is stored as an int and cast back to UnsavedChoice in the prompt.
    QTest::newRow("save") << int(DesignerDialog::UnsavedChoice::Save) << true << true;
    QTest::newRow("discard") << int(DesignerDialog::UnsavedChoice::Discard) << true << false;
    QTest::newRow("cancel") << int(DesignerDialog::UnsavedChoice::Cancel) << false << false;
}

void TestDesigner::unsavedChangesOnClose() {
    QFETCH(int, choice);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    const QByteArray original = fileBytes();
    DesignerFixture f(path_);
    DesignerDialog& d = *f.dialog;
    int asked = 0;
    d.setUnsavedPrompt([&](QWidget*) {
        ++asked;
        return static_cast<DesignerDialog::UnsavedChoice>(choice);
    });
    // The first close happens before any edit, and show() reopens the same dialog for the second
    // one.
    d.reject(); // unchanged: closes without asking
    QCOMPARE(asked, 0);
    QVERIFY(!d.isVisible());
    d.show();
    editMemo1(d, QStringLiteral("Case: [notes.\"ref\"]"));
    d.reject();
    QCOMPARE(asked, 1);
    QCOMPARE(d.isVisible(), !closes);
    // Only Save changes the file and the engine's template; Discard and Cancel leave both as
    // loaded.
    QCOMPARE(fileBytes() != original, written);
    QCOMPARE(f.engine.reportTemplate() != sampleDesign(), written);
    // The size and zoom are kept for the next designer, whichever way it closed.
    QCOMPARE(windowSettings(testOptions()).value(QStringLiteral("Report/Designer/zoom")).toInt(), 75);
}

// Save encrypted seals the template; a plain Save afterwards seals it again under a password asked
// anew, and a cancelled password writes nothing.
void TestDesigner::sealedSavesStaySealed() {
    DesignerFixture f(path_);
    DesignerDialog& d = *f.dialog;
    d.setKdfLimits(fast);
    d.setFileNamePrompt([](QWidget*, const QString& suggested) { return suggested; });
    // A null entry stands for a cancelled prompt. `asked` counts the prompts and indexes this
    // list.
    QStringList given{QStringLiteral("first"), QString(), QStringLiteral("second")};
    int asked = 0;
    d.setNewPasswordPrompt([&](QWidget*) -> std::optional<TemplatePassword> {
        const QString password = given.value(asked++);
        if (password.isNull())
            return std::nullopt; // the user cancelled
        return TemplatePassword(password);
    });
    editMemo1(d, QStringLiteral("Case: [notes.\"ref\"]"));
    child<QAction>(d, "saveEncryptedAction")->trigger();
    QCOMPARE(asked, 1);
    QVERIFY(!d.isModified());
    QVERIFY(isEncryptedTemplate(fileBytes()));
    QVERIFY(f.engine.fileEncrypted());
    QCOMPARE(readTemplate(decryptTemplate(fileBytes(), TemplatePassword(u"first"))).reportTemplate,
             d.design());

    child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(15.0);
    const QByteArray sealedOnce = fileBytes();
    // A plain Save of a sealed file asks for a password again. Cancelling it leaves the file's
    // bytes and the engine's 14 pt font as they were, and the design stays modified.
    QVERIFY(!d.save()); // the password is asked again: cancelled
    QCOMPARE(asked, 2);
    QVERIFY(d.isModified());
    QCOMPARE(fileBytes(), sealedOnce);
    QCOMPARE(f.engine.reportTemplate().bands[0].objects[1].font.pointSize, 14.0);

    QVERIFY(d.save());
    QCOMPARE(asked, 3);
    QVERIFY(isEncryptedTemplate(fileBytes()));
    // After resealing with "second", the old password fails with ReportError and the new one reads
    // back the 15 pt font.
    QVERIFY_THROWS_EXCEPTION(ReportError, (void)decryptTemplate(fileBytes(), TemplatePassword(u"first")));
    QCOMPARE(readTemplate(decryptTemplate(fileBytes(), TemplatePassword(u"second")))
                 .reportTemplate.bands[0]
                 .objects[1]
                 .font.pointSize,
             15.0);
}

namespace {

// Types `password` twice into the new-password dialog once it is up; an empty one cancels it.
void answerNewPassword(QObject* context, const QString& password) {
    // A zero-delay timer fires only after the caller's blocking save has opened the modal dialog;
    // `context` drops the callback if it is destroyed first.
    QTimer::singleShot(0, context, [password] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog && dialog->objectName() == QLatin1String("newTemplatePasswordDialog"));
        child<QLineEdit>(*dialog, "passwordEdit")->setText(password);
        child<QLineEdit>(*dialog, "confirmEdit")->setText(password);
        // An empty password closes the dialog instead of pressing OK, which stays disabled for
        // empty input (see the newPasswordPrompt rows).
        if (password.isEmpty())
            dialog->close();
        else
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

// The preview's Save encrypted seals the template; a template that came sealed is not saved in clear.
void TestDesigner::previewSavesSealed() {
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    // This prompt answers "pw-ab" whenever the engine loads a sealed file, as it does at the
    // reload below.
    f.engine.setPasswordPrompt(
        [](const QString&) { return std::optional<TemplatePassword>(TemplatePassword(u"pw-ab")); });
    QVERIFY(f.engine.loadFromFile(path_));
    {
        PreviewDialog d(f.engine, testOptions());
        answerNewPassword(this, QStringLiteral("pw-ab"));
        // Passing `true` seals the file. The decrypted bytes equal the plain serialization of the
        // sample design.
        QVERIFY(d.saveTemplateFile(path_, true));
    }
    QVERIFY(isEncryptedTemplate(fileBytes()));
    QCOMPARE(decryptTemplate(fileBytes(), TemplatePassword(u"pw-ab")), writeTemplate(sampleDesign()));

    const QString other = dir_.filePath(QStringLiteral("copy.fr3"));
    QVERIFY(f.engine.loadFromFile(path_));
    QVERIFY(f.engine.fileEncrypted());
    PreviewDialog d(f.engine, testOptions());
    // Even a save with `false` asks for a new password when the loaded template was sealed;
    // cancelling leaves `other` unwritten.
    answerNewPassword(this, QString());
    QVERIFY(!d.saveTemplateFile(other, false)); // plain Save asks for a password: cancelled
    QVERIFY(!QFile::exists(other));
    answerNewPassword(this, QStringLiteral("pw-cd"));
    QVERIFY(d.saveTemplateFile(other, false));
    QFile copy(other);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(decryptTemplate(copy.readAll(), TemplatePassword(u"pw-cd")), writeTemplate(sampleDesign()));
}

void TestDesigner::failedSaveKeepsTheEngine_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<bool>("throws");
    // Writing into a missing folder throws ReportError. Sealing with no password given returns
    // false without throwing.
    QTest::newRow("a folder that is not there") << QStringLiteral("absent") << false << true;
    QTest::newRow("no password given") << QString() << true << false;
}

// A save that writes nothing leaves the engine with the template, file and sealing it had.
void TestDesigner::failedSaveKeepsTheEngine() {
    QFETCH(QString, folder);
    QFETCH(bool, sealed);
    QFETCH(bool, throws);
    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    QVERIFY(f.engine.loadFromFile(path_));
    ReportTemplate changed = sampleDesign();
    // Landscape marks the new template, so the checks below can tell whether the engine took it.
    changed.page.landscape = true;
    const QString target = dir_.filePath(folder.isEmpty() ? QStringLiteral("new.fr3") : folder + "/new.fr3");
    // Always cancels; only the sealed row asks for a password.
    const NewPasswordPrompt noPassword = [](QWidget*) { return std::optional<TemplatePassword>(); };
    const auto save = [&] {
        return saveTemplateFile(f.engine, changed, target, sealed ? Sealing::Sealed : Sealing::AsLoaded,
                                nullptr, noPassword, fast);
    };
    if (throws)
        QVERIFY_THROWS_EXCEPTION(ReportError, save());
    else
        QVERIFY(!save());
    // Neither row leaves a file, and the engine keeps the sample template, the original file name
    // and no sealing.
    QVERIFY(!QFile::exists(target));
    QCOMPARE(f.engine.reportTemplate(), sampleDesign());
    QCOMPARE(f.engine.fileName(), path_);
    QVERIFY(!f.engine.fileEncrypted());
}

void TestDesigner::newPasswordPrompt_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("same") << QStringLiteral("s3cret") << QStringLiteral("s3cret") << true;
    QTest::newRow("differ") << QStringLiteral("s3cret") << QStringLiteral("s3cre") << false;
    // Two empty fields agree but still leave OK disabled.
    QTest::newRow("empty") << QString() << QString() << false;
}

// The new password is typed twice; OK only when both agree; the fields are emptied afterwards.
void TestDesigner::newPasswordPrompt() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, okEnabled);
    QLineEdit* firstEdit = nullptr;
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        firstEdit = child<QLineEdit>(*dialog, "passwordEdit");
        QCOMPARE(firstEdit->echoMode(), QLineEdit::Password);
        firstEdit->setText(first);
        child<QLineEdit>(*dialog, "confirmEdit")->setText(second);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->isEnabled(), okEnabled);
        if (okEnabled)
            ok->click();
        else
            dialog->close();
    });
    // Blocks in the modal dialog until the queued callback answers or closes it.
    const auto password = askNewTemplatePassword(nullptr);
    QCOMPARE(password.has_value(), okEnabled);
    if (password)
        QVERIFY(password->sameAs(TemplatePassword(first)));
}

void TestDesigner::passwordPrompt() {
    // The timer is queued again on each pass, before the blocking prompt: the first pass accepts,
    // the second rejects.
    for (const bool accept : {true, false}) {
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
            // The label names the file, taken from `path_`.
            QVERIFY(dialog->labelText().contains(QStringLiteral("sample.fr3")));
            dialog->setTextValue(QStringLiteral("typed"));
            accept ? dialog->accept() : dialog->reject();
        });
        const auto password = askTemplatePassword(nullptr, path_);
        QCOMPARE(password.has_value(), accept);
        if (password)
            QVERIFY(password->sameAs(TemplatePassword(u"typed")));
    }
}

// QTEST_MAIN creates the QApplication that the windows and modal prompts need. The .moc include is
// required because TestDesigner is declared with Q_OBJECT in this .cpp.
QTEST_MAIN(TestDesigner)
#include "test_designer.moc"
