/*
 * Drives the main window Tf_llm and its dialogs through Qt Test the way a user would. Each slot
 * builds a fresh window over a temporary folder that serves as the program's folder, clicks or
 * types into its named controls, and checks what they show, what reaches the error callback and
 * what lands on disk. initTestCase runs once and sends QSettings to Qt's test-mode user folder
 * with the overriding environment variables cleared; init then removes the remembered window group
 * before every test. Callbacks such as setErrorReport, setReplacePrompt, setSpeaker and setConfirm
 * let a test count reports and answer questions. Where a real modal box appears, a zero-delay or
 * repeating timer answers it from inside that box's event loop.
 */
#include "app/ask/presets.h"
#include "app/window/budget_dialog.h"
#include "app/window/p_llm.h"
#include "app/window/settings_dialog.h"
#include "demo/demo.h"

#include "app/window/answer_preview.h"
#include "app/window/history_dialog.h"
#include "output/report/ui/designer_dialog.h"
#include "output/report/ui/preview_dialog.h"
#include "output/speech/audio_sink.h"
#include "output/speech/speaker.h"
#include "tests/support/fake_database_server.h"
#include "tests/support/file_system_faults.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

// QTest runs each private slot as one test case. A slot with a _data twin runs once per row the
// twin adds and reads that row's columns with QFETCH. The initTestCase and init slots are called
// by QTest itself, not as tests.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void controls_data();
    void controls();
    void initialState();
    void answerBox();
    void tabOrder();
    void formShow_data();
    void formShow();
    void unopenableSettingsFileIsReported();
    void unreadableSettingIsSaidOnce();
    void exitClosesTheWindow();
    void choicesAreRemembered();
    void languageSwitchGuardsAnEditedPrompt_data();
    void languageSwitchGuardsAnEditedPrompt();
    void datesCanBeTyped_data();
    void datesCanBeTyped();
    void weekStartsOnTheLocalesDay_data();
    void weekStartsOnTheLocalesDay();
    void playReadsTheAnswerAloud();
    void playWithoutADeviceIsReported();
    void exitWhileSpeakingStopsIt();
    void printPreviewShowsTheAnswer();
    void exportFaultsAreShown_data();
    void exportFaultsAreShown();
    void designOpensTheDesignerOnce();
    void settingsAreSavedWithoutTheKey();
    void historyOpenSearchReopenDelete();
    void budgetQuestionOffersWhatFits_data();
    void budgetQuestionOffersWhatFits();
    void reopenedAskPrintsItsFigureMarks();
    void environmentValuesStayOutOfTheFile();
    void databaseStringIsKeptBesideTheProgram();
    void testConnectionReportsTheServer();
    void testConnectionCancels();
};

namespace {

// Keeps what the speaker produced where the test can read it after the speaker is done with it.
class SharedSink final : public output::AudioSink {
public:
    explicit SharedSink(std::shared_ptr<output::MemorySink> target)
        : target_(std::move(target)) {}
    void open(int sampleRate) override { target_->open(sampleRate); }
    // Every call is forwarded unchanged. The shared memory sink therefore records the rate, the
    // samples with their voice, and how the stream ended, for the test to inspect.
    void write(std::span<const std::int16_t> samples, const QString& voice) override {
        target_->write(samples, voice);
    }
    void finish(End end) override { target_->finish(end); }

private:
    std::shared_ptr<output::MemorySink> target_;
};

// Takes each buffer at the pace of a sound card: as long as it lasts.
class PacedSink final : public output::AudioSink {
public:
    // The counter is held by reference, so the test that owns it must keep it alive for as long as
    // the speaker can still write. It is atomic because writes arrive from the speaker's thread
    // while the test thread polls it.
    PacedSink(std::shared_ptr<output::MemorySink> target, std::atomic<int>& writes)
        : target_(std::move(target))
        , writes_(writes) {}
    void open(int sampleRate) override {
        // The rate is kept so that write can turn a buffer's sample count into its playing time.
        rate_ = sampleRate;
        target_->open(sampleRate);
    }
    void write(std::span<const std::int16_t> samples, const QString& voice) override {
        target_->write(samples, voice);
        // The count rises before the sleep, so the test sees the first buffer as soon as it is
        // handed over rather than after it has "played".
        ++writes_;
        // The sleep lasts samples times 1000 over the rate, in integer milliseconds. For example,
        // 22050 samples at 22050 Hz sleep 1000 ms, while 40 samples at 44100 Hz truncate to 0 ms.
        // This slows the speaker so that speech is still under way when the test acts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * samples.size() / std::size_t(rate_)));
    }
    void finish(End end) override { target_->finish(end); }

private:
    std::shared_ptr<output::MemorySink> target_;
    std::atomic<int>& writes_;
    // The default of 1 keeps the division in write defined if a buffer ever comes before open.
    int rate_ = 1;
};

// The text of every line Print Preview lays out for what the window holds; the preview is closed.
QString previewedText(app::Tf_llm& window) {
    // The lines of every page are collected here by the handler below and joined with newlines on
    // return.
    QStringList lines;
    // The handler is connected before the click, since previewReady fires while Print Preview is
    // handling that click.
    const QMetaObject::Connection seen =
        QObject::connect(window.frxReport1, &app::AnswerReport::previewReady, &window,
                         [&lines](output::PreviewDialog* dialog) {
                             for (const auto& page : dialog->pages().pages)
                                 for (const auto& line : page.lines)
                                     lines << line.text;
                             // The reject is queued, so it runs inside the preview's own event
                             // loop and ends it. That lets the click below return with lines
                             // already filled.
                             QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
                         });
    QTest::mouseClick(window.RzBitBtn3, Qt::LeftButton);
    // The lambda captures lines by reference. Without the disconnect, a later Print Preview in the
    // same test would write into a list that no longer exists.
    QObject::disconnect(seen);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Test mode sends QSettings' user-scope files to a separate test folder;
// settingsAreSavedWithoutTheKey checks that this path contains "qttest". The variables are unset
// so that Settings::load reads only the file.
void TestWindow::initTestCase() {
    // The user's configuration goes to a test folder, and the environment does not override it.
    QStandardPaths::setTestModeEnabled(true);
    // environmentValuesStayOutOfTheFile sets two of these itself and unsets them again right after
    // loading.
    for (const char* name : {"OPENAI_API_KEY", "OPENAI_MODEL", "OPENAI_BASE_URL", "ZELMORA_DB_USER"})
        qunsetenv(name);
}

// Each test starts as a first run: no remembered window.
void TestWindow::init() {
    // The organization and application names must match those the window uses. Only the window
    // group is removed, so groups such as service or database survive from one test to the next
    // unless a test clears them.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
              QStringLiteral("Zelmora AI"))
        .remove(QStringLiteral("window"));
}

void TestWindow::controls_data() {
    // name is the widget's objectName and caption is the text it must show once the window has
    // been shown.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // The comparison is exact, so the trailing space in "Caseno " is part of the expected caption.
    QTest::newRow("Label1") << "Label1"
                            << "Caseno ";
    QTest::newRow("lcaseno") << "lcaseno"
                             << "Caseno ";
    QTest::newRow("Label2") << "Label2"
                            << "Ask";
    // The first run starts on the trial balance with its preset.
    QTest::newRow("Edit1") << "Edit1"
                           << "You Are Accounting Auditor make conclusion of accounting Transactions.";
    QTest::newRow("ComboBox1") << "ComboBox1"
                               << "Trial Balance";
    QTest::newRow("fromdateLabel") << "fromdateLabel"
                                   << "From";
    QTest::newRow("TodateLabel") << "TodateLabel"
                                 << "To";
    QTest::newRow("fromdate") << "fromdate"
                              << "";
    QTest::newRow("Todate") << "Todate"
                            << "";
    QTest::newRow("Button1") << "Button1"
                             << "Ask AI";
    QTest::newRow("RzBitBtn1") << "RzBitBtn1"
                               << "Play";
    QTest::newRow("rbenglish") << "rbenglish"
                               << "English";
    QTest::newRow("rbarabic") << "rbarabic"
                              << "Arabic";
    QTest::newRow("RzBitBtn2") << "RzBitBtn2"
                               << "Exit";
    QTest::newRow("RzBitBtn3") << "RzBitBtn3"
                               << "Print Preview";
}

// Each row looks up one control by object name in a shown window. The control must be visible and
// enabled, and for the kinds handled below its text must match the caption.
void TestWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QVERIFY(widget->isVisible());
    QVERIFY(widget->isEnabled());
    QString text;
    // The first matching kind wins. QAbstractButton covers both the push buttons and the radio
    // buttons; a widget of any other kind leaves text empty.
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        text = edit->toPlainText();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentText();
    // Date edits show dates that depend on today, so only their presence, visibility and
    // enablement are checked; their captions in the table are empty.
    if (!qobject_cast<QDateEdit*>(widget))
        QCOMPARE(text, caption);
}

// Checks the window as the constructor leaves it, without show.
void TestWindow::initialState() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    QCOMPARE(window.windowTitle(), QStringLiteral("Zelmora AI"));
    QCOMPARE(window.ComboBox1->count(), 2);
    QCOMPARE(window.ComboBox1->itemText(0), QStringLiteral("Trial Balance"));
    QCOMPARE(window.ComboBox1->itemText(1), QStringLiteral("Stock Transactions"));
    // No kind is selected before show. The first run picks Trial Balance only when the window is
    // shown, as controls finds.
    QCOMPARE(window.ComboBox1->currentIndex(), -1);
    QVERIFY(!window.ComboBox1->isEditable());
    QVERIFY(window.rbenglish->isChecked());
    QVERIFY(!window.rbarabic->isChecked());
    QVERIFY(window.Image1->isHidden());
    QVERIFY(window.fromdate->calendarPopup());
    QCOMPARE(window.Design1->text(), QStringLiteral("Design"));
    // The Design action is attached to the Print Preview button, so that
    // designOpensTheDesignerOnce can trigger it.
    QVERIFY(window.RzBitBtn3->actions().contains(window.Design1));
    for (QPushButton* button : {window.RzBitBtn1, window.RzBitBtn2, window.RzBitBtn3}) {
        QVERIFY(!button->icon().isNull());
        // Each button's icon must also offer a 16 by 16 image for the disabled state.
        QVERIFY(button->icon().availableSizes(QIcon::Disabled).contains(QSize(16, 16)));
    }
    // These three are still empty before show. formShow finds the database string and model
    // literal filled once the window is shown, which is when the settings file is read.
    QVERIFY(window.databaseString().isEmpty());
    QVERIFY(window.modelLiteral().isEmpty());
    QVERIFY(window.systemContent().isEmpty());
}

void TestWindow::answerBox() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    // The answer box is laid out right to left, has no horizontal scroll bar, takes no rich text,
    // and uses a bold 16-pixel font.
    QCOMPARE(window.memo1->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!window.memo1->acceptRichText());
    QVERIFY(window.memo1->font().bold());
    QCOMPARE(window.memo1->font().pixelSize(), 16);

    // Markup in an answer is shown as the characters it is made of.
    window.memoSetText(QStringLiteral("<b>profit</b>\nسطر ثان"));
    // Because the box takes no rich text, the tags come back as literal characters, and the Arabic
    // second line is kept as given.
    QCOMPARE(window.memo1->toPlainText(), QStringLiteral("<b>profit</b>\nسطر ثان"));
    // After clear, appended lines are joined by single newlines, with no empty first line.
    window.memo1->clear();
    window.memoAppendLine(QStringLiteral("Count: 3"));
    window.memoAppendLine(QStringLiteral("Connecting to Zelmora API..."));
    QCOMPARE(window.memo1->toPlainText(), QStringLiteral("Count: 3\nConnecting to Zelmora API..."));
}

void TestWindow::tabOrder() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    // This is the order in which Tab must reach the named controls, starting from the answer box.
    const QList<QWidget*> expected{window.memo1,     window.Button1,  window.Edit1,     window.RzBitBtn2,
                                   window.RzBitBtn3, window.rbarabic, window.rbenglish, window.ComboBox1,
                                   window.fromdate,  window.Todate,   window.RzBitBtn1};
    // Follow the focus chain once round, noting the named controls in the order Tab reaches them.
    QList<QWidget*> seen;
    // The focus chain is circular, so following nextInFocusChain from memo1 comes back to memo1
    // after one full round. Unnamed widgets in between are passed over, and a control is noted
    // only the first time it is reached.
    QWidget* w = window.memo1;
    do {
        if (expected.contains(w) && !seen.contains(w))
            seen << w;
        w = w->nextInFocusChain();
    } while (w != window.memo1);
    QCOMPARE(seen, expected);
    // Without tabChangesFocus, Tab in either editor would insert a tab character, and keyboard
    // users could not leave it.
    QVERIFY(window.memo1->tabChangesFocus());
    QVERIFY(window.Edit1->tabChangesFocus());
}

void TestWindow::formShow_data() {
    // hasFile decides whether openai.txt exists, content is its bytes, and database is the string
    // the window must take from it.
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("database");
    QTest::newRow("no settings file") << false << QByteArray() << QString();
    QTest::newRow("empty settings file") << true << QByteArray() << QString();
    // Only the first line is taken: its trailing space is kept, while the CR LF and the "x" after
    // it are dropped.
    QTest::newRow("server and path") << true << QByteArray("acc-srv:/data/ledger.fdb \r\nx")
                                     << "acc-srv:/data/ledger.fdb ";
}

void TestWindow::formShow() {
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, database);
    QTemporaryDir dir;
    if (hasFile) {
        // The settings file sits in the folder given to the window as the program's folder.
        QFile file(QDir(dir.path()).filePath("openai.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    app::Settings settings;
    settings.model = QStringLiteral("gpt-6-sol");
    app::Tf_llm window(settings, dir.path());
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(errors.isEmpty());
    QCOMPARE(window.databaseString(), database);
    // The model name comes back wrapped in double quotes, so "gpt-6-sol" becomes "\"gpt-6-sol\"".
    QCOMPARE(window.modelLiteral(), QStringLiteral("\"gpt-6-sol\""));
    // A first run asks about last month.
    const QDate firstOfThisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    // On 15 March 2026, for example, firstOfThisMonth is 1 March, so From must be 1 February and
    // To 28 February.
    QCOMPARE(window.fromdate->date(), firstOfThisMonth.addMonths(-1));
    QCOMPARE(window.Todate->date(), firstOfThisMonth.addDays(-1));
    // The shown text must contain the full four-digit year, so a display format with a two-digit
    // year would fail here.
    QVERIFY(window.fromdate->text().contains(QString::number(firstOfThisMonth.addMonths(-1).year())));
}

void TestWindow::unopenableSettingsFileIsReported() {
    QTemporaryDir dir;
    // A folder under the settings file's name exists but cannot be opened as a file.
    QVERIFY(QDir(dir.path()).mkdir("openai.txt"));
    app::Tf_llm window(app::Settings{}, dir.path());
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Exactly one report names the file, and the window still shows: the first-run dates start on
    // day 1.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("openai.txt"), qPrintable(errors.first()));
    QCOMPARE(window.fromdate->date().day(), 1);
    // The window goes on: the presets still answer.
    window.ComboBox1->setCurrentIndex(0);
    // Choosing the first kind fills the prompt from its preset even though the settings file could
    // not be read.
    QVERIFY(window.Edit1->toPlainText().startsWith("You Are Accounting Auditor"));
}

// A number of the settings file that cannot be read is said once, with its key, value and file; the
// window goes on with the default.
void TestWindow::unreadableSettingIsSaidOnce() {
    // The QSettings object is used to learn the path of the test-mode file and to empty it before
    // the raw write below.
    QSettings file(QSettings::IniFormat, QSettings::UserScope, "Zelmora", "Zelmora AI");
    const QString path = file.fileName();
    file.clear();
    file.sync();
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // "30,00" is not a number the loader accepts, while receiveTimeout in the same group is
        // valid. The inner scope closes the file before load reads it.
        ini.write("[service]\ncontextTokens=30,00\nreceiveTimeout=90\n");
    }
    const app::Settings settings = app::Settings::load();
    // The unreadable value falls back to 128000, while the valid key beside it still loads as 90.
    QCOMPARE(settings.contextTokens, 128000LL);
    QCOMPARE(settings.receiveTimeoutSeconds, 90);
    QTemporaryDir dir;
    app::Tf_llm window(settings, dir.path());
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The report may arrive after show returns, so QTRY waits for it.
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("[service] contextTokens")) &&
                 errors.first().contains(QStringLiteral("\"30,00\"")) && errors.first().contains(path),
             qPrintable(errors.first()));
    // Hiding and showing the window again must not repeat the report: after 50 ms there is still
    // just one.
    window.hide();
    window.show();
    QTest::qWait(50);
    QCOMPARE(errors.size(), 1);
    // The file is removed so that later tests do not load the bad value.
    QFile::remove(path);
}

void TestWindow::exitClosesTheWindow() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Exit hides the window rather than leaving it on screen.
    QTest::mouseClick(window.RzBitBtn2, Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

// Kind, language, dates and geometry come back in the next run; the prompt is that kind's preset.
void TestWindow::choicesAreRemembered() {
    QTemporaryDir dir;
    // The geometry is set after show, so it is what the window saves on Exit.
    const QRect placed(40, 50, 900, 600);
    {
        // The first window lives only inside this scope and is destroyed after Exit. The second
        // window, built over the same folder, must read the choices back from settings.
        app::Tf_llm window(app::Settings{}, dir.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(placed);
        window.ComboBox1->setCurrentIndex(1);
        window.rbarabic->click();
        window.fromdate->setDate(QDate(2025, 2, 3));
        window.Todate->setDate(QDate(2025, 4, 30));
        QTest::mouseClick(window.RzBitBtn2, Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.ComboBox1->currentText(), QStringLiteral("Stock Transactions"));
    QVERIFY(window.rbarabic->isChecked());
    // The prompt is the Arabic preset for Stock Transactions, matching the restored kind and
    // language.
    QCOMPARE(window.Edit1->toPlainText(), app::presetPrompt(app::ReportKind::StockTransactions, true));
    QCOMPARE(window.fromdate->date(), QDate(2025, 2, 3));
    QCOMPARE(window.Todate->date(), QDate(2025, 4, 30));
    // Only the size must come back exactly, 900 by 600; the position is not compared.
    QCOMPARE(window.geometry().size(), placed.size());
}

void TestWindow::languageSwitchGuardsAnEditedPrompt_data() {
    QTest::addColumn<QString>("prompt"); // empty: the preset as the window put it
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    // With the preset the window put in, switching to Arabic asks nothing and swaps in the Arabic
    // preset.
    QTest::newRow("preset follows the language") << QString() << false << false << true;
    // An English Stock Transactions preset still counts as unedited. It is replaced, without a
    // question, by the Arabic Trial Balance preset, since the selected kind is still Trial
    // Balance.
    QTest::newRow("other kind's preset follows")
        << app::presetPrompt(app::ReportKind::StockTransactions, false) << false << false << true;
    // With a prompt the user typed, the question is asked once; answering no keeps the text as it
    // was.
    QTest::newRow("edited, kept") << QStringLiteral("List the ten largest debtors.") << false << true
                                  << false;
    QTest::newRow("edited, replaced")
        << QStringLiteral("List the ten largest debtors.") << true << true << true;
}

void TestWindow::languageSwitchGuardsAnEditedPrompt() {
    QFETCH(QString, prompt);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    int questions = 0;
    // The callback stands in for the question. It counts how often it is asked and returns the
    // row's answer.
    window.setReplacePrompt([&] {
        ++questions;
        return answer;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!prompt.isEmpty())
        window.Edit1->setPlainText(prompt);
    const QString before = window.Edit1->toPlainText();
    // A real click is sent, so the radio button's own handling, including the question, runs as it
    // would for the user.
    QTest::mouseClick(window.rbarabic, Qt::LeftButton);
    QVERIFY(window.rbarabic->isChecked());
    QCOMPARE(questions, asked ? 1 : 0);
    // When replaced, the expected text is the Arabic Trial Balance preset, the kind a first run
    // selects.
    QCOMPARE(window.Edit1->toPlainText(),
             replaced ? app::presetPrompt(app::ReportKind::TrialBalance, true) : before);
}

void TestWindow::datesCanBeTyped_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    // All four rows type 5 November 2026: month first in the United States, day first in Britain,
    // ISO form, and the German dotted form.
    QTest::newRow("US order") << "en_US"
                              << "11/5/2026" << QDate(2026, 11, 5);
    QTest::newRow("day first") << "en_GB"
                               << "05/11/2026" << QDate(2026, 11, 5);
    QTest::newRow("ISO") << "en_GB"
                         << "2026-11-05" << QDate(2026, 11, 5);
    QTest::newRow("dots") << "de_DE"
                          << "5.11.2026" << QDate(2026, 11, 5);
}

// Selecting the box's text and typing a date over it takes, as does leaving it with Tab.
void TestWindow::datesCanBeTyped() {
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    // The default locale is in force only while the window is built and is restored right after.
    // The typed text must still parse by the format the window took from that locale.
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    QLocale::setDefault(QLocale::system());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The date edit's inner line edit is selected whole, so the typed keys replace its entire text
    // rather than one section.
    auto* edit = window.fromdate->findChild<QLineEdit*>();
    QVERIFY(edit);
    window.fromdate->setFocus();
    edit->selectAll();
    QTest::keyClicks(window.fromdate, typed);
    // Return commits the typed date in the From box.
    QTest::keyClick(window.fromdate, Qt::Key_Return);
    QCOMPARE(window.fromdate->date(), date);

    window.Todate->setFocus();
    window.Todate->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(window.Todate, typed);
    // In the To box, leaving with Tab commits the typed date instead.
    QTest::keyClick(window.Todate, Qt::Key_Tab);
    QCOMPARE(window.Todate->date(), date);
}

void TestWindow::weekStartsOnTheLocalesDay_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("day");
    // The first day of the week is Sunday in the United States, Monday in Germany and Saturday in
    // Egypt.
    QTest::newRow("United States") << "en_US" << int(Qt::Sunday);
    QTest::newRow("Germany") << "de_DE" << int(Qt::Monday);
    QTest::newRow("Egypt") << "ar_EG" << int(Qt::Saturday);
}

void TestWindow::weekStartsOnTheLocalesDay() {
    QFETCH(QString, locale);
    QFETCH(int, day);
    // As in datesCanBeTyped, only the locale in force while the window is built must decide the
    // calendars' first weekday.
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    QLocale::setDefault(QLocale::system());
    for (QDateEdit* box : {window.fromdate, window.Todate})
        QCOMPARE(int(box->calendarWidget()->firstDayOfWeek()), day);
}

void TestWindow::playReadsTheAnswerAloud() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    // heard is shared with each SharedSink, so what was spoken can be read after the speaker
    // releases its sink.
    auto heard = std::make_shared<output::MemorySink>();
    int sinksMade = 0;
    // The factory is called once for each sink the speaker makes, and sinksMade counts these
    // calls.
    window.setSpeaker(new output::Speaker([&] {
        ++sinksMade;
        return std::make_unique<SharedSink>(heard);
    }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Nothing but spaces and line breaks: nothing is spoken.
    window.memoSetText(QStringLiteral("  \n\t "));
    // Text made only of spaces and line breaks starts no speech and makes no sink.
    QTest::mouseClick(window.RzBitBtn1, Qt::LeftButton);
    QVERIFY(!window.speaker->isSpeaking());
    QCOMPARE(sinksMade, 0);

    window.memoSetText(QStringLiteral("الميزانية متوازنة"));
    QTest::mouseClick(window.RzBitBtn1, Qt::LeftButton);
    // While speaking, the button reads Stop; it turns back to Play once the whole text has been
    // read, which may take up to 20 s.
    QTRY_COMPARE(window.RzBitBtn1->text(), QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(window.RzBitBtn1->text(), QStringLiteral("Play"), 20000);
    QCOMPARE(sinksMade, 1);
    QVERIFY(heard->finished());
    QVERIFY(!heard->samples().empty());
    QVERIFY(!heard->voices().empty());
    // For Arabic text, the first voice written is "ar".
    QCOMPARE(heard->voices().front().voice, QStringLiteral("ar"));
}

void TestWindow::playWithoutADeviceIsReported() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    // A device sink for a name that no device has makes playback fail.
    window.setSpeaker(
        new output::Speaker([] { return output::makeDeviceSink(QStringLiteral("no-such-device")); }));
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.memoSetText(QStringLiteral("Profit rose."));
    QTest::mouseClick(window.RzBitBtn1, Qt::LeftButton);
    // The failure arrives through the error callback, possibly from another thread, so the test
    // waits up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    QVERIFY2(errors.first().startsWith("No audio output device"), qPrintable(errors.first()));
    QCOMPARE(window.RzBitBtn1->text(), QStringLiteral("Play"));
    // After the failure, the button is back to Play and can be pressed again.
    QVERIFY(window.RzBitBtn1->isEnabled());
}

// Exit while the answer is read aloud silences it where it is, and the window goes.
void TestWindow::exitWhileSpeakingStopsIt() {
    QTemporaryDir dir;
    // heard and writes are declared outside the window's scope, so they outlive the window and the
    // speaker thread that writes to them.
    auto heard = std::make_shared<output::MemorySink>();
    std::atomic<int> writes{0};
    {
        app::Tf_llm window(app::Settings{}, dir.path());
        window.setSpeaker(new output::Speaker([&] { return std::make_unique<PacedSink>(heard, writes); }));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One hundred copies of the sentence, played at the paced rate, keep speech going long
        // after the first buffer.
        window.memoSetText(QStringLiteral("The balance is even and the ledger is closed. ").repeated(100));
        QTest::mouseClick(window.RzBitBtn1, Qt::LeftButton);
        // The test waits until at least one buffer has been written, so Exit comes while speech is
        // under way.
        QTRY_VERIFY_WITH_TIMEOUT(writes > 0, 20000);
        QTest::mouseClick(window.RzBitBtn2, Qt::LeftButton); // Exit
        QVERIFY(!window.isVisible());
    }
    // The window has been destroyed by now. The sink must have been finished with End::Drop, not
    // with the ending of a complete reading.
    QVERIFY(heard->finished());
    QCOMPARE(heard->end(), output::AudioSink::End::Drop); // stopped, not spoken to its end
}

void TestWindow::printPreviewShowsTheAnswer() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.memoSetText(QStringLiteral("صافي الربح ارتفع\nNet profit rose"));
    // The built-in design saved as the template beside the program, as the program ships it.
    window.frxReport1->engine().saveToFile(QDir(dir.path()).filePath("result.fr3"));
    const QString all = previewedText(window);
    // "Caseno" comes from the saved template. The next check finds both the Arabic and the English
    // lines of the answer.
    QVERIFY2(all.contains("Caseno"), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("صافي الربح ارتفع")) && all.contains("Net profit rose"),
             qPrintable(all));
    // After the preview closes, the report's table must not be left open.
    QVERIFY(!window.frxReport1->table().isOpen());
}

void TestWindow::exportFaultsAreShown_data() {
    QTest::addColumn<QString>("place"); // what the export is sent to
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told"); // what the box says, %1 the file's name
    // noRoom is the message for a disk with no space left, and the older file under the name must
    // be unchanged.
    const QString noRoom = QStringLiteral("The report could not be written to %1: No space left on device.\n"
                                          "Nothing under that name was changed.");
    // notAFile is the message for a pipe, or a link to a device node: a target that is not a
    // regular file.
    const QString notAFile =
        QStringLiteral("%1 is not a regular file. A report is exported only to a regular "
                       "file, never into a device or a named pipe: choose another name.");
    QTest::newRow("PDF onto a full disk")
        << QStringLiteral("full disk") << QStringLiteral("exportPDF") << noRoom;
    QTest::newRow("HTML over an older report on a full disk")
        << QStringLiteral("older report on a full disk") << QStringLiteral("exportHTML") << noRoom;
    QTest::newRow("RTF into a named pipe")
        << QStringLiteral("named pipe") << QStringLiteral("exportRTF") << notAFile;
    QTest::newRow("PDF to a link to a device node")
        << QStringLiteral("link to a device") << QStringLiteral("exportPDF") << notAFile;
}

// Export from the answer's preview that cannot write the file says why in a box, and leaves what
// stood under the chosen name as it was: no half-written report, no device or pipe replaced.
void TestWindow::exportFaultsAreShown() {
    QFETCH(QString, place);
    QFETCH(QString, action);
    QFETCH(QString, told);
    QTemporaryDir dir;
    // The action name minus its first six letters, lowercased, gives the file suffix: "exportPDF"
    // gives "pdf" and "exportHTML" gives "html".
    const QString suffix = action.mid(6).toLower();
    // The optional means a full disk is built only for the two full-disk rows, and it lives until
    // the test ends.
    std::optional<testsupport::FullDisk> disk;
    // A folder of the export's own, apart from the program's files.
    const QString exports = QDir(dir.path()).filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(exports));
    QString target = QDir(exports).filePath(QStringLiteral("answer.") + suffix);
    const QByteArray older = "the report of last month\n";
    if (place.endsWith(QLatin1String("full disk"))) {
        disk.emplace(QDir(dir.path()).filePath(QStringLiteral("disk")));
        // When the full disk cannot be prepared here, the row is skipped with the reason the disk
        // gives.
        if (!disk->ready())
            QSKIP(qPrintable(disk->why()));
        target = disk->filePath(QStringLiteral("answer.") + suffix);
        // The older report is written before the disk is filled, so the test can later check that
        // its bytes survived the failed export.
        if (place.startsWith(QLatin1String("older"))) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(older);
        }
        // After the fill, the answer set below is larger than the room the disk has left.
        QVERIFY(disk->fill(4096));
    } else if (place == QLatin1String("named pipe")) {
        // A named pipe, with mode 0600, is created under the exact name the export will be given.
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else {
        const QString device = QDir(exports).filePath(QStringLiteral("null"));
        // When a null device node cannot be made here, the row is skipped with the reason given.
        if (const QString why = testsupport::makeNullDevice(device); !why.isEmpty())
            QSKIP(qPrintable(why));
        // The target is a symbolic link to the device node, so the name itself does not reveal a
        // device.
        QVERIFY(QFile::link(device, target));
    }
    const QString folder = QFileInfo(target).absolutePath();
    // The listing includes hidden and system entries. Any temporary file the export leaves behind,
    // or any replaced node, shows up as a difference afterwards.
    const QStringList before =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The kind of file at the target is noted, so the test can check it is still a pipe, a link or
    // a regular file.
    const quint64 kind = testsupport::fileKind(target);

    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Larger than the room left on the full disk, in every format.
    window.memoSetText(QStringList(1500, QStringLiteral("Receivables rose.")).join(QLatin1Char(' ')));
    // The answer set just above is 1500 copies of the 17-character "Receivables rose." joined by
    // spaces, 26999 characters in all.
    window.frxReport1->engine().saveToFile(QDir(dir.path()).filePath("result.fr3"));
    QString shown;
    // The handler runs when Print Preview has built its dialog, before that dialog's modal loop
    // starts.
    connect(window.frxReport1, &app::AnswerReport::previewReady, this, [&](output::PreviewDialog* preview) {
        // The zero-delay timer is tied to the preview, so its body runs once the preview's loop is
        // going, and not at all if the preview is gone first.
        QTimer::singleShot(0, preview, [&, preview] {
            // Answers what Export opens: the file dialog with the target, the question whether to
            // replace what is there with yes, and the box that says what went wrong, kept.
            QTimer user;
            // Every 20 ms the handler looks at whatever modal widget is on top and answers it as
            // the user would.
            connect(&user, &QTimer::timeout, this, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                // The file name is typed into the dialog's own line edit, found by its object
                // name.
                if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                    // Typed, as selectFile() waits for the folder's listing to pick a file that is there.
                    files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
                    // What OK calls; queued, as it may ask whether to replace the file, which this
                    // timer answers.
                    QMetaObject::invokeMethod(
                        files, [files] { static_cast<QDialog*>(files)->accept(); }, Qt::QueuedConnection);
                } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    // Only the failure box's text is kept. A replace question is answered with
                    // Yes, and any box without a Yes button is accepted.
                    if (box->objectName() == QLatin1String("writeFailureBox"))
                        shown = box->text();
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->accept();
                }
            });
            // The timer has to run before the trigger, because the trigger does not return until
            // every dialog it opens has closed.
            user.start(20);
            // The export action is found in the preview by its object name, for example
            // "exportPDF".
            preview->findChild<QAction*>(action)->trigger();
            user.stop();
            // Rejecting the preview ends its modal loop, which lets the Print Preview click below
            // return.
            preview->reject();
        });
    });
    QTest::mouseClick(window.RzBitBtn3, Qt::LeftButton);
    // The box must show the expected message, with the path in the platform's native separators.
    QCOMPARE(shown, told.arg(QDir::toNativeSeparators(target)));
    // Neither the kind of node at the target nor the folder listing may change, so no device, pipe
    // or link was replaced and nothing was left behind.
    QCOMPARE(testsupport::fileKind(target), kind);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             before);
    if (place.startsWith(QLatin1String("older"))) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The older report must still hold exactly its original bytes.
        QCOMPARE(file.readAll(), older);
    }
}

void TestWindow::designOpensTheDesignerOnce() {
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int opened = 0;
    connect(window.frxReport1, &app::AnswerReport::designerReady, this,
            [&](output::DesignerDialog* designer) {
                // The counter shows how many designers were actually opened.
                ++opened;
                // A second Design while the designer is open does nothing.
                window.Design1->trigger();
                // The reject is queued, so it runs inside the designer's loop and lets the first
                // trigger return.
                QMetaObject::invokeMethod(designer, &QDialog::reject, Qt::QueuedConnection);
            });
    window.Design1->trigger();
    // The second trigger, fired while the designer was open, opened nothing.
    QCOMPARE(opened, 1);
    // Once the designer is closed, the report no longer counts it as open.
    QVERIFY(!window.frxReport1->designerOpen());
}

void TestWindow::settingsAreSavedWithoutTheKey() {
    QTemporaryDir dir;
    // This loads from the test-mode file, and the key is then set only in memory, as if it had
    // been stored.
    app::Settings start = app::Settings::load();
    start.apiKey = QStringLiteral("sk-old-key");
    app::Tf_llm window(start, dir.path());
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });

    app::SettingsDialog dialog(window.settings());
    QVERIFY(dialog.apiKey->text().isEmpty()); // a stored key is never shown
    QCOMPARE(dialog.apiKey->echoMode(), QLineEdit::Password);
    // Model, base URL and database user are changed, while the key field is left empty.
    dialog.model->setText(QStringLiteral("gpt-local"));
    dialog.baseUrl->setText(QStringLiteral("http://127.0.0.1:8080/v1"));
    dialog.dbUser->setText(QStringLiteral("AUDITOR"));
    window.applySettings(dialog.edited());
    QCOMPARE(window.modelLiteral(), QStringLiteral("\"gpt-local\""));
    QCOMPARE(window.settings().apiKey, QStringLiteral("sk-old-key")); // an empty field keeps the key

    // A second dialog shows the settings as they stand now; typing a key here replaces the one in
    // memory.
    app::SettingsDialog again(window.settings());
    again.apiKey->setText(QStringLiteral("sk-new-SECRET-key"));
    window.applySettings(again.edited());
    QCOMPARE(window.settings().apiKey, QStringLiteral("sk-new-SECRET-key"));

    // A fresh load from the file brings back the three edited fields but no key at all.
    const app::Settings reloaded = app::Settings::load();
    QCOMPARE(reloaded.model, QStringLiteral("gpt-local"));
    QCOMPARE(reloaded.baseUrl, QStringLiteral("http://127.0.0.1:8080/v1"));
    QCOMPARE(reloaded.dbUser, QStringLiteral("AUDITOR"));
    QVERIFY(reloaded.apiKey.isEmpty());
    QFile file(QSettings(QSettings::IniFormat, QSettings::UserScope, "Zelmora", "Zelmora AI").fileName());
    // The file lies in Qt's test folder, so the user's real settings are never touched.
    QVERIFY(file.fileName().contains("qttest"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("gpt-local"));
    // Neither the old key nor the new one appears anywhere in the written bytes.
    QVERIFY(!written.contains("sk-new-SECRET-key") && !written.contains("sk-old-key"));
    // Without a keyring here the key stays for the session and the user is told; with one, nothing is said.
    QTest::qWait(200);
    // Any report must mention the keyring and must never quote the key itself.
    for (const QString& error : errors)
        QVERIFY2(error.contains("keyring") && !error.contains("sk-new"), qPrintable(error));
}

// The History window: newest first, search, an entry back in the answer box with its figures and
// its audit line in the preview, delete, and Clear history only after a yes.
void TestWindow::historyOpenSearchReopenDelete() {
    QTemporaryDir dir;
    app::Settings settings;
    // The history database is kept in the temporary folder, so every run starts with just the
    // three entries added below.
    settings.historyFile = QDir(dir.path()).filePath("history.sqlite");
    std::vector<qint64> ids;
    {
        // The store lives only inside this scope and closes before the window opens the same file.
        history::Store store(settings.historyFile);
        const QStringList answers{QStringLiteral("Net profit rose in March"), QStringLiteral("المخزون مستقر"),
                                  QStringLiteral("Third answer")};
        // The entries are added oldest first, so "Third answer" is expected at the top of the
        // list.
        for (const QString& answer : answers) {
            history::Entry e;
            e.askedAt = QDateTime::currentDateTimeUtc();
            e.kind = app::ReportKind::TrialBalance;
            e.from = QDate(2025, 3, 1);
            e.to = QDate(2025, 3, 31);
            e.prompt = QStringLiteral("You are an auditor");
            e.rows = 820;
            e.rowsInRange = 820;
            e.form = app::RequestForm::Rows;
            // 96 times 1024 is 98304 bytes, which the window shows as "96 KB", and 31204 tokens
            // show as "31,204".
            e.bytes = 96 * 1024;
            e.tokens = 31204;
            e.usagePromptTokens = 31210;
            e.usageCompletionTokens = 512;
            e.model = QStringLiteral("gpt-6-sol");
            e.serviceHost = QStringLiteral("api.openai.com");
            // The hash of the answer's UTF-8 bytes is stored. Print Preview later prints its first
            // 16 hex digits after "request ".
            e.bodySha256 = history::sha256Hex(answer.toUtf8());
            e.outcome = app::OutcomeKind::Answer;
            e.answer = answer;
            // Each add returns the new entry's id; ids.back() is the newest, which the undo check
            // compares with.
            ids.push_back(store.add(e));
        }
    }
    app::Tf_llm window(settings, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.frxReport1->engine().saveToFile(QDir(dir.path()).filePath("result.fr3"));
    QCOMPARE(window.historyAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));

    // step holds what the current opening of the dialog does and is replaced before each opening.
    std::function<void(app::HistoryDialog&)> step;
    // The dialog arrives before its modal loop runs. The zero-delay timer tied to it runs the step
    // inside that loop.
    connect(&window, &app::Tf_llm::historyReady, this, [&](app::HistoryDialog* dialog) {
        // A failed check leaves the step early: the dialog is closed so that the test ends.
        QTimer::singleShot(0, dialog, [&step, dialog] {
            step(*dialog);
            // A failed QCOMPARE returns early from the step, so the dialog is closed here if it is
            // still open; otherwise the test would wait forever.
            if (dialog->isVisible())
                dialog->reject();
        });
    });
    const auto firstColumn = [](const app::HistoryDialog& d) {
        QStringList answers;
        // Each row's text in column 6, the answer text, is read from top to bottom.
        for (int row = 0; row < d.list->rowCount(); ++row)
            answers << d.list->item(row, 6)->text();
        return answers;
    };

    // Open: newest first, a search narrows the list, the chosen entry goes back into the answer box.
    bool ran = false;
    step = [&](app::HistoryDialog& d) {
        ran = true;
        QCOMPARE(firstColumn(d),
                 (QStringList{"Third answer", QStringLiteral("المخزون مستقر"), "Net profit rose in March"}));
        // An Arabic search word narrows the list to the single Arabic answer.
        d.search->setText(QStringLiteral("المخزون"));
        QCOMPARE(firstColumn(d), QStringList{QStringLiteral("المخزون مستقر")});
        // A lowercase "march" still finds "March", so the search ignores case.
        d.search->setText(QStringLiteral("march"));
        QCOMPARE(firstColumn(d), QStringList{"Net profit rose in March"});
        // Opening the only row left puts "Net profit rose in March" into the answer box.
        d.list->selectRow(0);
        d.openButton->click();
    };
    // Ctrl+H, the History action's shortcut, opens the dialog the first time.
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(ran);
    QCOMPARE(window.memo1->toPlainText(), QStringLiteral("Net profit rose in March"));
    // The figures line rebuilds the stored sizes: 820 rows, 98304 bytes as 96 KB, and the token
    // counts with thousands separators.
    QVERIFY2(window.askFigures->text().startsWith(
                 QStringLiteral("820 rows · 96 KB · 31,204 tokens · used 31,210 + 512 tokens")),
             qPrintable(window.askFigures->text()));

    // Print Preview of the reopened answer carries its audit line.
    const QString all = previewedText(window);
    QVERIFY2(all.contains(QStringLiteral("Net profit rose in March")), qPrintable(all));
    // The audit line is "request " followed by the first 16 hex digits of the answer's hash.
    QVERIFY2(all.contains(QStringLiteral("request ") +
                          history::sha256Hex(QByteArrayLiteral("Net profit rose in March")).left(16)),
             qPrintable(all));

    // Reopen: delete the newest and put it back, delete it again; Enter on the Clear history question
    // keeps everything; then refuse and accept Clear history.
    ran = false;
    step = [&](app::HistoryDialog& d) {
        ran = true;
        // Keys reach the dialog's shortcuts only while it is the active window.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // All three entries are listed again, since nothing was deleted in the first opening.
        QCOMPARE(d.list->rowCount(), 3);
        d.list->selectRow(0);
        // Undo stays disabled until something has been deleted.
        QVERIFY(!d.undoButton->isEnabled());
        QTest::mouseClick(d.deleteButton, Qt::LeftButton);
        QCOMPARE(firstColumn(d), (QStringList{QStringLiteral("المخزون مستقر"), "Net profit rose in March"}));
        // After Delete, focus goes back to the list, so that Enter acts on the list.
        QCOMPARE(QApplication::focusWidget(), d.list);
        // Enter after Delete opens the selected entry at most; it deletes nothing more.
        QVERIFY(!d.deleteButton->autoDefault() && !d.clearButton->autoDefault());
        // Ctrl+Z restores the deleted entry under its own id at the top, and Undo is disabled
        // again.
        QTest::keyClick(&d, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(firstColumn(d),
                 (QStringList{"Third answer", QStringLiteral("المخزون مستقر"), "Net profit rose in March"}));
        QCOMPARE(d.list->item(0, 0)->data(Qt::UserRole).toLongLong(), ids.back());
        QVERIFY(!d.undoButton->isEnabled());
        d.list->selectRow(0);
        // The Delete key on the list deletes the selected row, just as the button does, and
        // enables Undo.
        QTest::keyClick(d.list, Qt::Key_Delete);
        QCOMPARE(d.list->rowCount(), 2);
        QVERIFY(d.undoButton->isEnabled());
        // The real question, answered with Enter: its default is No.
        QTimer::singleShot(0, &d, [] {
            // The real question box may not be up yet when this runs, so QTRY waits for it.
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            // Return takes the box's default, No, so Clear history removes nothing and two rows
            // remain.
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        });
        QTest::mouseClick(d.clearButton, Qt::LeftButton);
        QCOMPARE(d.list->rowCount(), 2);
        QStringList asked;
        // From here on, the callback stands in for the question: the first call returns false and
        // the second returns true.
        d.setConfirm([&asked](QWidget*, const QString& question) {
            asked << question;
            return asked.size() > 1;
        });
        // The first Clear is refused and keeps both rows; the second is accepted and empties the
        // list. The question is asked both times.
        d.clearButton->click();
        QCOMPARE(d.list->rowCount(), 2);
        d.clearButton->click();
        QCOMPARE(d.list->rowCount(), 0);
        QCOMPARE(asked.size(), 2);
        d.reject();
    };
    // This time the History button, not the shortcut, opens the dialog.
    QTest::mouseClick(window.historyButton, Qt::LeftButton);
    QVERIFY(ran);
    // The answer box still holds the earlier answer, since nothing was opened in the second round.
    QCOMPARE(window.memo1->toPlainText(), QStringLiteral("Net profit rose in March"));
    history::Store store(settings.historyFile);
    // Reopening the file shows the clear reached the database itself, not just the list.
    QVERIFY(store.list(10).empty());
}

// Over the budget, the summary is offered only when it fits; when it does not either, Enter sends
// nothing.
void TestWindow::budgetQuestionOffersWhatFits_data() {
    // The budget passed below is 124000 tokens, and the rows form needs 363436.
    QTest::addColumn<long long>("summaryTokens");
    QTest::addColumn<bool>("offered");
    // 3385 tokens fit under the budget; 130000 do not.
    QTest::newRow("the summary fits") << 3385LL << true;
    QTest::newRow("the summary is over too") << 130000LL << false;
}

void TestWindow::budgetQuestionOffersWhatFits() {
    QFETCH(long long, summaryTokens);
    QFETCH(bool, offered);
    app::RequestSize rows;
    rows.rows = 10001;
    rows.rowsInRange = 10001;
    rows.bytes = 1300000;
    rows.tokens = 363436;
    // The summary copies the rows' sizes, then changes the form, the row count and the tokens.
    app::RequestSize summary = rows;
    summary.form = app::RequestForm::Summary;
    summary.rows = 76;
    summary.tokens = summaryTokens;
    QStringList buttons;
    QString text;
    // askBudgetChoice shows its box modally, so this zero-delay timer runs inside the box's loop.
    // It records the text and the buttons, then presses Return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // There is no parent widget, and default settings are used.
    const app::BudgetChoice choice = app::askBudgetChoice(nullptr, rows, summary, 124000, app::Settings{});
    // "Send anyway" is always offered, while "Send the summary" is offered only when the summary
    // fits.
    QCOMPARE(buttons.contains(QStringLiteral("Send the summary")), offered);
    QVERIFY(buttons.contains(QStringLiteral("Send anyway")));
    QCOMPARE(text.contains(QStringLiteral("over the budget too")), !offered);
    // Return picks "Send the summary" when it is offered, and Cancel otherwise, so it never picks
    // "Send anyway".
    QCOMPARE(choice, offered ? app::BudgetChoice::SendSummary : app::BudgetChoice::Cancel);
}

// An ask opened from the history shows and prints the marks its figure check gave when it was asked.
void TestWindow::reopenedAskPrintsItsFigureMarks() {
    QTemporaryDir dir;
    history::Entry entry;
    entry.id = 7;
    entry.askedAt = QDateTime::currentDateTimeUtc();
    entry.kind = app::ReportKind::TrialBalance;
    entry.from = QDate(2025, 3, 1);
    entry.to = QDate(2025, 3, 31);
    entry.outcome = app::OutcomeKind::Answer;
    entry.answer = QStringLiteral("Cash is 12,400 and grew 18.4% in March.");
    entry.figureCheck = QStringLiteral("Figures: 1 of 2 found in the data");
    // The two numbers before each figure mark where it sits in the answer: 8 and 6 cover "12,400",
    // 24 and 5 cover "18.4%". Only the first figure is marked as found.
    entry.figures = std::vector<history::RecordedFigure>{
        {8, 6, QStringLiteral("12,400"), true, QStringLiteral("code 1101")},
        {24, 5, QStringLiteral("18.4%"), false, QString()}};
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.frxReport1->engine().saveToFile(QDir(dir.path()).filePath("result.fr3"));
    // The entry is opened directly, without going through the History dialog.
    window.openHistoryEntry(entry);
    QCOMPARE(window.askFiguresCheck->text(), QStringLiteral("Figures: 1 of 2 found in the data"));
    QVERIFY(window.askFiguresCheck->isVisible());

    const QString all = previewedText(window);
    // The figure not found gets a dagger in print and the one found does not. A note then lists
    // "18.4%" as not found in the data sent.
    QVERIFY2(all.contains(QStringLiteral("18.4%†")) && !all.contains(QStringLiteral("12,400†")),
             qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("not found in the data sent: 18.4%")), qPrintable(all));
}

// OK writes what the user changed; a base URL and model from the environment stay out of the file.
void TestWindow::environmentValuesStayOutOfTheFile() {
    // The file is emptied, so every key found later must have been written by applySettings.
    QSettings file(QSettings::IniFormat, QSettings::UserScope, "Zelmora", "Zelmora AI");
    file.clear();
    file.sync();
    // The variables are set only around the load, so the window sees their values only through
    // start.
    qputenv("OPENAI_BASE_URL", "http://127.0.0.1:9/from-environment");
    qputenv("OPENAI_MODEL", "model-from-environment");
    const app::Settings start = app::Settings::load();
    qunsetenv("OPENAI_BASE_URL");
    qunsetenv("OPENAI_MODEL");
    // The environment's model overrides the built-in default.
    QCOMPARE(start.model, QStringLiteral("model-from-environment"));
    QTemporaryDir dir;
    app::Tf_llm window(start, dir.path());
    // Reports are silenced here, since a missing keyring may be reported.
    window.setErrorReport([](const QString&) {});

    app::SettingsDialog dialog(window.settings());
    dialog.dbUser->setText(QStringLiteral("AUDITOR"));
    window.applySettings(dialog.edited());
    file.sync();
    // Only the value the user changed, the database user, is written; base URL, model and code
    // page stay out of the file.
    QCOMPARE(file.value("database/user").toString(), QStringLiteral("AUDITOR"));
    QVERIFY(!file.contains("service/baseUrl"));
    QVERIFY(!file.contains("service/model"));
    QVERIFY(!file.contains("database/codePage"));
    // In memory the window keeps the model from the environment.
    QCOMPARE(window.settings().model, QStringLiteral("model-from-environment"));

    // A value the user does change is written, even where the environment gave one.
    app::SettingsDialog again(window.settings());
    again.model->setText(QStringLiteral("gpt-chosen"));
    window.applySettings(again.edited());
    file.sync();
    // A model the user typed is written even though the environment had given one; the base URL
    // still stays out.
    QCOMPARE(file.value("service/model").toString(), QStringLiteral("gpt-chosen"));
    QVERIFY(!file.contains("service/baseUrl"));
}

// Set in the dialog, the database string becomes the first line of openai.txt (the rest kept) and
// serves the next run; where the file cannot be written, the user is told where to put it.
void TestWindow::databaseStringIsKeptBesideTheProgram() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("openai.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has CR LF line endings and a second line that must survive the rewrite.
        file.write("old-srv:/data/old.fdb\r\nsecond line\r\n");
    }
    {
        app::Tf_llm window(app::Settings{}, dir.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first line is taken without its CR LF.
        QCOMPARE(window.databaseString(), QStringLiteral("old-srv:/data/old.fdb"));
        window.setDatabaseString(QStringLiteral("acc-srv/3051:/data/لدجر.fdb"));
        QCOMPARE(window.databaseString(), QStringLiteral("acc-srv/3051:/data/لدجر.fdb"));
    }
    // The file is read only after the window is gone.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first line is replaced in UTF-8, while the CR LF endings and the second line stay as
    // they were.
    QCOMPARE(file.readAll(), QStringLiteral("acc-srv/3051:/data/لدجر.fdb\r\nsecond line\r\n").toUtf8());
    // A new window over the same folder reads the new string back.
    app::Tf_llm next(app::Settings{}, dir.path());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.databaseString(), QStringLiteral("acc-srv/3051:/data/لدجر.fdb"));

    QTemporaryDir blocked;
    QVERIFY(QDir(blocked.path()).mkdir("openai.txt")); // not writable as a file, even for root
    app::Tf_llm window(app::Settings{}, blocked.path());
    QStringList errors;
    window.setErrorReport([&](const QString& text) { errors << text; });
    // The new string is kept in memory even though the file cannot be written.
    window.setDatabaseString(QStringLiteral("srv:/x.fdb"));
    QCOMPARE(window.databaseString(), QStringLiteral("srv:/x.fdb"));
    // One report names the path where the file should go, in native separators.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QDir::toNativeSeparators(QDir(blocked.path()).filePath("openai.txt"))),
             qPrintable(errors.first()));
}

// "Test connection" attaches to a real database and names the server's version, or gives its message.
// The test runs off the window thread: the dialog answers meanwhile, and its result shows whole.
void TestWindow::testConnectionReportsTheServer() {
    QTemporaryDir dir;
    const QString database = QDir(dir.path()).filePath("ledger.fdb");
    // The demo database is prepared at that path, so the first test attaches to a real file.
    demo::ensureDatabase(database);
    app::Settings settings = app::Settings::load();
    app::SettingsDialog dialog(settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // shownWhole is true when the status label is visible and tall enough for its wrapped text at
    // its current width.
    const auto shownWhole = [&] {
        QLabel* status = dialog.databaseStatus;
        return status->isVisible() && status->height() >= status->heightForWidth(status->width());
    };

    dialog.setDatabaseString(database);
    QTest::mouseClick(dialog.testDatabase, Qt::LeftButton);
    // The test runs off the window thread. QTRY keeps the event loop going until it ends, for up
    // to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.testingDatabase(), 30000);
    QVERIFY2(dialog.databaseStatus->text().startsWith(QStringLiteral("Connected: Firebird ")),
             qPrintable(dialog.databaseStatus->text()));
    // The status must contain a version number, such as 4.0.
    QVERIFY(dialog.databaseStatus->text().contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+"))));
    QVERIFY(!dialog.databaseBusy->isVisible());
    QCOMPARE(dialog.testDatabase->text(), QStringLiteral("Test connection"));

    // A file that does not exist fails, and the message names it.
    dialog.setDatabaseString(QDir(dir.path()).filePath("missing.fdb"));
    QTest::mouseClick(dialog.testDatabase, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.testingDatabase(), 30000);
    QVERIFY2(dialog.databaseStatus->text().startsWith(QStringLiteral("Not connected: ")) &&
                 dialog.databaseStatus->text().contains(QStringLiteral("missing.fdb")),
             qPrintable(dialog.databaseStatus->text()));
    // The failure message, longer than the success text, must still fit within the label.
    QTRY_VERIFY(shownWhole());
}

// A server that takes the connection and never answers: the dialog shows it is busy, Cancel ends the
// test at once, and closing the dialog during a test does not wait for the attach.
void TestWindow::testConnectionCancels() {
    // The silent server takes connections on a local port and never answers.
    testsupport::SilentServer silent;
    app::Settings settings = app::Settings::load();
    // A 600 s connect timeout means that only Cancel or closing the dialog can end the attach
    // within the test.
    settings.dbConnectTimeoutSeconds = 600;
    {
        app::SettingsDialog dialog(settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // %1 becomes the silent server's port, in the host/port:path form.
        dialog.setDatabaseString(QStringLiteral("127.0.0.1/%1:/ledger.fdb").arg(silent.port()));
        QTest::mouseClick(dialog.testDatabase, Qt::LeftButton);
        // The click returns at once with the test under way, the busy indicator shown and the
        // button renamed Cancel.
        QVERIFY(dialog.testingDatabase());
        QVERIFY(dialog.databaseBusy->isVisible());
        QCOMPARE(dialog.testDatabase->text(), QStringLiteral("Cancel"));
        // After 200 ms the attach has still not returned.
        QTest::qWait(200);
        QVERIFY(dialog.testingDatabase());
        // The same button, now labelled Cancel, ends the test within 5 s and restores the label.
        QTest::mouseClick(dialog.testDatabase, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.testingDatabase(), 5000);
        QCOMPARE(dialog.databaseStatus->text(), QStringLiteral("Cancelled."));
        QVERIFY(!dialog.databaseBusy->isVisible());
        QCOMPARE(dialog.testDatabase->text(), QStringLiteral("Test connection"));

        // A new test is started and left running as the dialog goes out of scope.
        QTest::mouseClick(dialog.testDatabase, Qt::LeftButton);
        QVERIFY(dialog.testingDatabase());
    }
    // The dialog went with a test under way; its worker was stopped and joined.
    QVERIFY(silent.bytesReceived() > 0);
}

// QTEST_MAIN creates the QApplication and runs every slot. The moc include is needed because
// TestWindow, a Q_OBJECT, is declared in this file.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
