#include "output/report/ui/answer_report.h"
#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/password_prompt.h"
#include "output/report/ui/preview_dialog.h"
#include "output/report/report_error.h"
#include "tests/output/report/report_fixture.h"
#include "output/report/template_io.h"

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
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace output;
using namespace reporttest;

// The design command, the designer's property editor and saves, and the password prompts.
class TestDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void designedChangeShowsInNextPreview_data();
    void designedChangeShowsInNextPreview();
    void designerOnBuiltInDesignAsksForFileName();
    void editChangesOnlyWhatWasEdited_data();
    void editChangesOnlyWhatWasEdited();
    void secondOpenDoesNothing();
    void unsavedChangesOnClose_data();
    void unsavedChangesOnClose();
    void sealedTemplateThroughDesignerAndPreview();
    void previewSavesSealed();
    void newPasswordPrompt_data();
    void newPasswordPrompt();
    void passwordPrompt();

private:
    // Runs the design command; `whileOpen` runs once the modal designer is up, which is then closed
    // (unsaved changes discarded). Returns how many designers opened.
    int design(AnswerReport& report, const std::function<void(DesignerDialog&)>& whileOpen);
    // Runs the preview command and returns every line the preview shows.
    struct Shown {
        bool opened = false;
        std::vector<TextLine> lines;
    };
    Shown preview(AnswerReport& report, const std::function<void(PreviewDialog&)>& whileOpen = {});
    QByteArray fileBytes() const;

    QTemporaryDir dir_;
    QString path_; // the template beside the program
};

namespace {

const KdfLimits fast{1, 64 * 1024};

template <class T> T* child(QWidget& parent, const char* name) {
    auto* w = parent.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

void selectInTree(DesignerDialog& d, const QString& label) {
    auto* tree = child<QTreeWidget>(d, "designTree");
    const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    tree->setCurrentItem(items.front());
}

// What the property editor changes on Memo1, the case number: text, font and place.
void editCaseNumber(DesignerDialog& d) {
    selectInTree(d, QStringLiteral("Memo1 (Text)"));
    QCOMPARE(d.selectedBand(), 0);
    QCOMPARE(d.selectedObject(), 1);
    child<QPlainTextEdit>(d, "textEdit")->setPlainText(QStringLiteral("Case: [frxtriage.\"caseno\"]"));
    child<QFontComboBox>(d, "fontFamilyBox")->setCurrentFont(QFont(QStringLiteral("DejaVu Serif")));
    child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(14.0);
    child<QCheckBox>(d, "italicBox")->setChecked(true);
    child<QDoubleSpinBox>(d, "xBox")->setValue(20.0);
    child<QDoubleSpinBox>(d, "yBox")->setValue(5.0);
    child<QDoubleSpinBox>(d, "widthBox")->setValue(90.0);
}

const TextLine* lineOf(const std::vector<TextLine>& lines, const QString& object) {
    for (const auto& line : lines)
        if (line.objectName == object)
            return &line;
    return nullptr;
}

// The edited case number as a preview shows it: text, font and place on the page.
void verifyCaseNumber(const std::vector<TextLine>& lines) {
    const TextLine* line = lineOf(lines, QStringLiteral("Memo1"));
    QVERIFY(line);
    QCOMPARE(line->text.trimmed(), QStringLiteral("Case: Caseno"));
    QCOMPARE(line->font.family, QStringLiteral("DejaVu Serif"));
    QCOMPARE(line->font.pointSize, 14.0);
    QVERIFY(line->font.italic);
    // Page margin 10 mm plus the object's 20 mm; the title band starts at the top margin.
    QCOMPARE(line->rect.left(), 30.0);
    QCOMPARE(line->rect.width(), 90.0);
    QVERIFY2(line->rect.top() >= 15.0 && line->rect.bottom() <= 23.0,
             qPrintable(QStringLiteral("%1..%2").arg(line->rect.top()).arg(line->rect.bottom())));
}

} // namespace

void TestDesigner::initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_.filePath(QStringLiteral("config")));
    path_ = dir_.filePath(QStringLiteral("result.fr3"));
}

void TestDesigner::init() {
    QSettings(QStringLiteral("Zelmora"), QStringLiteral("Zelmora AI")).clear();
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(writeTemplate(builtInDesign()));
}

QByteArray TestDesigner::fileBytes() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int TestDesigner::design(AnswerReport& report, const std::function<void(DesignerDialog&)>& whileOpen) {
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

TestDesigner::Shown TestDesigner::preview(AnswerReport& report,
                                          const std::function<void(PreviewDialog&)>& whileOpen) {
    Shown shown;
    const auto connection = connect(&report, &AnswerReport::previewReady, this, [&](PreviewDialog* d) {
        shown.opened = true;
        QTimer::singleShot(0, d, [&, d] {
            for (const auto& page : d->pages().pages)
                shown.lines.insert(shown.lines.end(), page.lines.begin(), page.lines.end());
            if (whileOpen)
                whileOpen(*d);
            d->reject();
        });
    });
    report.preview(nullptr, path_, QStringLiteral("Caseno "), shortArabic());
    disconnect(connection);
    return shown;
}

void TestDesigner::designedChangeShowsInNextPreview_data() {
    QTest::addColumn<bool>("fromPreview");
    QTest::newRow("design command") << false;
    QTest::newRow("preview's Edit") << true;
}

void TestDesigner::designedChangeShowsInNextPreview() {
    QFETCH(bool, fromPreview);
    AnswerReport report;
    int designers = 0;
    const auto edit = [&](DesignerDialog& d) {
        ++designers;
        QCOMPARE(d.design(), builtInDesign());
        editCaseNumber(d);
        QVERIFY(d.isModified());
        // The live preview follows the editor at once.
        const TextLine* live = lineOf(d.previewPages().pages.at(0).lines, QStringLiteral("Memo1"));
        QVERIFY(live && live->text.startsWith(QStringLiteral("Case:")));
        if (qEnvironmentVariableIsSet("REPORT_SHOTS")) {
            d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/designer.png"));
            child<QTabWidget>(d, "designerTabs")->setCurrentIndex(1);
            d.grab().save(qEnvironmentVariable("REPORT_SHOTS") + QStringLiteral("/designer-preview.png"));
        }
        // Save goes back to the file the preview loaded, without asking.
        d.setFileNamePrompt([](QWidget*, const QString&) {
            [] { QFAIL("asked for a file name"); }();
            return QString();
        });
        child<QAction>(d, "saveAction")->trigger();
        QVERIFY(!d.isModified());
    };

    const Shown before = preview(report, [&](PreviewDialog& p) {
        if (!fromPreview)
            return;
        const auto connection = connect(&report, &AnswerReport::designerReady, this, [&](DesignerDialog* d) {
            QTimer::singleShot(0, d, [&, d] {
                edit(*d);
                d->reject();
            });
        });
        child<QAction>(p, "editAction")->trigger();
        disconnect(connection);
        // Back from the designer, the preview shows the saved design.
        std::vector<TextLine> lines;
        for (const auto& page : p.pages().pages)
            lines.insert(lines.end(), page.lines.begin(), page.lines.end());
        verifyCaseNumber(lines);
    });
    QVERIFY(before.opened);
    QCOMPARE(lineOf(before.lines, QStringLiteral("Memo1"))->text.trimmed(), QStringLiteral("Caseno"));
    if (!fromPreview)
        QCOMPARE(design(report, edit), 1);
    QCOMPARE(designers, 1);

    QCOMPARE(readTemplate(fileBytes()).reportTemplate, report.engine().reportTemplate());
    const Shown after = preview(report);
    QVERIFY(after.opened);
    verifyCaseNumber(after.lines);
}

// Before any preview the designer shows the built-in design; with no file behind it, Save asks for a
// name, and new templates are A4 portrait with 10 mm margins and Arial 13 px objects.
void TestDesigner::designerOnBuiltInDesignAsksForFileName() {
    AnswerReport report;
    QStringList suggested;
    const QString chosen = dir_.filePath(QStringLiteral("mine"));
    QCOMPARE(design(report,
                    [&](DesignerDialog& d) {
                        QCOMPARE(d.design(), builtInDesign());
                        d.setFileNamePrompt([&](QWidget*, const QString& s) {
                            suggested << s;
                            return suggested.size() == 1 ? QString() : chosen;
                        });
                        QVERIFY(!d.save()); // cancelled: nothing written
                        child<QAction>(d, "newAction")->trigger();
                        QCOMPARE(d.design().page, PageSetup{});
                        QCOMPARE(d.design().page.width, 210.0);
                        QCOMPARE(d.design().page.leftMargin, 10.0);
                        d.addObject(ObjectKind::Text);
                        const ReportObject& added = d.design().bands.at(0).objects.at(0);
                        QCOMPARE(added.font.family, QStringLiteral("Arial"));
                        QCOMPARE(added.font.pointSize * 96.0 / 72.0, 13.0);
                        QCOMPARE(d.design().bands.at(0).dataSource, QStringLiteral("frxtriage"));
                        QVERIFY(d.save());
                    }),
             1);
    QCOMPARE(suggested, (QStringList{QStringLiteral("result.fr3"), QStringLiteral("result.fr3")}));
    QCOMPARE(report.engine().fileName(), chosen + QStringLiteral(".fr3"));
    QFile saved(chosen + QStringLiteral(".fr3"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(readTemplate(saved.readAll()).reportTemplate, report.engine().reportTemplate());
    QVERIFY(!QFile::exists(chosen));
}

void TestDesigner::editChangesOnlyWhatWasEdited_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("object");
    // Tahoma is not installed here: the font box shows a stand-in that must not leak into the object.
    QTest::newRow("date and time, right aligned") << QStringLiteral("Memo3 (Text)") << 0 << 3;
    QTest::newRow("rich text bound to result") << QStringLiteral("Rich1 (Rich text)") << 1 << 0;
}

// Changing one property through the editor leaves every other property of the object as it was.
void TestDesigner::editChangesOnlyWhatWasEdited() {
    QFETCH(QString, item);
    QFETCH(int, band);
    QFETCH(int, object);
    AnswerReport report;
    design(report, [&](DesignerDialog& d) {
        selectInTree(d, item);
        ReportObject expected = builtInDesign().bands.at(size_t(band)).objects.at(size_t(object));
        expected.font.pointSize = 12.5;
        child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(12.5);
        QCOMPARE(d.design().bands.at(size_t(band)).objects.at(size_t(object)), expected);
        expected.geometry.moveTop(3.25);
        child<QDoubleSpinBox>(d, "yBox")->setValue(3.25);
        QCOMPARE(d.design().bands.at(size_t(band)).objects.at(size_t(object)), expected);
    });
}

void TestDesigner::secondOpenDoesNothing() {
    AnswerReport report;
    int inner = -1;
    QCOMPARE(design(report,
                    [&](DesignerDialog&) {
                        QVERIFY(report.designerOpen());
                        inner = design(report, [](DesignerDialog&) { QFAIL("a second designer opened"); });
                    }),
             1);
    QCOMPARE(inner, 0);
    QVERIFY(!report.designerOpen());
    // Once closed, the command opens it again.
    QCOMPARE(design(report, [](DesignerDialog&) {}), 1);
}

void TestDesigner::unsavedChangesOnClose_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    QTest::newRow("save") << int(DesignerDialog::UnsavedChoice::Save) << true << true;
    QTest::newRow("discard") << int(DesignerDialog::UnsavedChoice::Discard) << true << false;
    QTest::newRow("cancel") << int(DesignerDialog::UnsavedChoice::Cancel) << false << false;
}

void TestDesigner::unsavedChangesOnClose() {
    QFETCH(int, choice);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    AnswerReport report;
    QVERIFY(preview(report).opened);
    const QByteArray original = fileBytes();
    design(report, [&](DesignerDialog& d) {
        int asked = 0;
        d.setUnsavedPrompt([&](QWidget*) {
            ++asked;
            return static_cast<DesignerDialog::UnsavedChoice>(choice);
        });
        d.reject(); // unchanged: closes without asking
        QCOMPARE(asked, 0);
        QVERIFY(!d.isVisible());
        d.open();
        editCaseNumber(d);
        d.reject();
        QCOMPARE(asked, 1);
        QCOMPARE(d.isVisible(), !closes);
        if (!closes)
            d.setUnsavedPrompt([](QWidget*) { return DesignerDialog::UnsavedChoice::Discard; });
    });
    QCOMPARE(fileBytes() != original, written);
    QCOMPARE(report.engine().reportTemplate() != builtInDesign(), written);
}

// Saved sealed from the designer, opened by the next preview with the password; Save keeps it sealed,
// and a wrong password leaves the report cleared for the next design.
void TestDesigner::sealedTemplateThroughDesignerAndPreview() {
    AnswerReport report;
    QVERIFY(preview(report).opened);
    int passwordsAsked = 0;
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
        editCaseNumber(d);
        child<QAction>(d, "saveEncryptedAction")->trigger();
        QVERIFY(!d.isModified());
    });
    QCOMPARE(passwordsAsked, 1);
    QVERIFY(isEncryptedTemplate(fileBytes()));
    QVERIFY(report.engine().fileEncrypted());

    QString given = QStringLiteral("first");
    QStringList asked;
    QStringList errors;
    report.setErrorBox([&](QWidget*, const QStringList& e) { errors << e; });
    report.setPasswordPrompt([&](const QString& path) -> std::optional<TemplatePassword> {
        asked << path;
        if (given.isNull())
            return std::nullopt; // the user cancelled
        return TemplatePassword(given);
    });
    const Shown sealed = preview(report);
    QVERIFY(sealed.opened);
    QCOMPARE(asked, QStringList{path_});
    verifyCaseNumber(sealed.lines);

    // Plain Save on a sealed template seals it again, under a password asked anew.
    design(report, [&](DesignerDialog& d) {
        sealWith(QStringLiteral("second"))(d);
        selectInTree(d, QStringLiteral("Memo1 (Text)"));
        child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(15.0);
        QVERIFY(d.save());
    });
    QCOMPARE(passwordsAsked, 2);
    QVERIFY(isEncryptedTemplate(fileBytes()));
    QVERIFY_THROWS_EXCEPTION(ReportError, (void)decryptTemplate(fileBytes(), TemplatePassword(u"first")));

    QVERIFY(errors.isEmpty());
    given = QStringLiteral("first"); // now wrong
    QVERIFY(!preview(report).opened);
    QVERIFY(report.engine().reportTemplate().isEmpty());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(QStringLiteral("Wrong password")), qPrintable(errors.front()));
    // Cancelling the prompt is the user's choice: nothing opens and nothing is said.
    given = QString();
    QVERIFY(!preview(report).opened);
    QCOMPARE(errors.size(), 1);
    design(report, [](DesignerDialog& d) { QVERIFY(d.design().isEmpty()); });
    given = QStringLiteral("second");
    const Shown reopened = preview(report);
    QVERIFY(reopened.opened);
    QCOMPARE(lineOf(reopened.lines, QStringLiteral("Memo1"))->font.pointSize, 15.0);
}

namespace {

// Types `password` twice into the new-password dialog once it is up; an empty one cancels it.
void answerNewPassword(QObject* context, const QString& password) {
    QTimer::singleShot(0, context, [password] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog && dialog->objectName() == QLatin1String("newTemplatePasswordDialog"));
        child<QLineEdit>(*dialog, "passwordEdit")->setText(password);
        child<QLineEdit>(*dialog, "confirmEdit")->setText(password);
        if (password.isEmpty())
            dialog->close();
        else
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

// The preview's Save encrypted seals the template; a template that came sealed is not saved in clear.
void TestDesigner::previewSavesSealed() {
    AnswerReport report;
    report.setPasswordPrompt(
        [](const QString&) { return std::optional<TemplatePassword>(TemplatePassword(u"pw-ab")); });
    QVERIFY(preview(report, [&](PreviewDialog& d) {
                answerNewPassword(this, QStringLiteral("pw-ab"));
                QVERIFY(d.saveTemplateFile(path_, true));
            }).opened);
    QVERIFY(isEncryptedTemplate(fileBytes()));
    QCOMPARE(decryptTemplate(fileBytes(), TemplatePassword(u"pw-ab")), writeTemplate(builtInDesign()));

    const QString other = dir_.filePath(QStringLiteral("copy.fr3"));
    QVERIFY(preview(report, [&](PreviewDialog& d) {
                QVERIFY(report.engine().fileEncrypted());
                answerNewPassword(this, QString());
                QVERIFY(!d.saveTemplateFile(other, false)); // plain Save asks for a password: cancelled
                QVERIFY(!QFile::exists(other));
                answerNewPassword(this, QStringLiteral("pw-cd"));
                QVERIFY(d.saveTemplateFile(other, false));
            }).opened);
    QFile copy(other);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(decryptTemplate(copy.readAll(), TemplatePassword(u"pw-cd")), writeTemplate(builtInDesign()));
}

void TestDesigner::newPasswordPrompt_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("same") << QStringLiteral("s3cret") << QStringLiteral("s3cret") << true;
    QTest::newRow("differ") << QStringLiteral("s3cret") << QStringLiteral("s3cre") << false;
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
    const auto password = askNewTemplatePassword(nullptr);
    QCOMPARE(password.has_value(), okEnabled);
    if (password)
        QVERIFY(password->sameAs(TemplatePassword(first)));
}

void TestDesigner::passwordPrompt() {
    for (const bool accept : {true, false}) {
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
            QVERIFY(dialog->labelText().contains(QStringLiteral("result.fr3")));
            dialog->setTextValue(QStringLiteral("typed"));
            accept ? dialog->accept() : dialog->reject();
        });
        const auto password = askTemplatePassword(nullptr, path_);
        QCOMPARE(password.has_value(), accept);
        if (password)
            QVERIFY(password->sameAs(TemplatePassword(u"typed")));
    }
}

QTEST_MAIN(TestDesigner)
#include "test_designer.moc"
