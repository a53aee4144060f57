// The "Ask AI" path end to end: the window on the offscreen platform, a real embedded Firebird
// demo database, and the local HTTPS server standing in for the AI service.
#include "app/window/p_llm.h"

#include "ai/tokenizer.h"
#include "app/ask/ask.h"
#include "app/ask/presets.h"
#include "app/history/history.h"
#include "app/window/settings_dialog.h"
#include "app/window/window_state.h"
#include "demo/demo.h"
#include "ledger/connection.h"
#include "ledger/writer.h"
#include "tests/support/test_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using testsupport::Reply;
using testsupport::TestServer;

namespace {

// Keys expected, in this order, in the first row sent for a Trial Balance ask. The test compares
// them as a list, so both order and count matter.
const QStringList kLedgerKeys{"id", "account_type", "account_name", "debit", "credit"};
// Keys expected in the first row of a stock-movement ask. The row with no kind chosen expects
// these too, so an empty combo choice reads stock movements.
const QStringList kStockKeys{"product_code",     "product_name", "categoryname", "subcat1name",
                             "departname",       "jobname",      "contactname",  "qty",
                             "transaction_type", "total",        "warehouse_id"};

// What one chat request carried: the parsed body, the text of its second message (the row set),
// and the keys of that row set's first object in the order they appear.
struct SentBody {
    QJsonObject root;
    QString rows;
    QStringList firstRowKeys;
};

// The body is strict JSON; the row set inside it need not be (raw line breaks in names stay raw),
// so the first row's keys are read off its text.
SentBody decode(const QByteArray& body) {
    SentBody sent;
    // A body that does not parse gives an empty object here, so every later lookup yields an empty
    // value rather than failing.
    sent.root = QJsonDocument::fromJson(body).object();
    // Message 0 is the system prompt and message 1 the user message with the rows, as the raw
    // pieces checked in promptIsSentEscaped and emptyRangeSendsAnEmptyArray show. A missing entry
    // gives an empty string.
    sent.rows = sent.root.value("messages").toArray().at(1).toObject().value("content").toString();
    // Everything before the first closing brace is taken as the first row. For
    // `[{"id":1,"account_type":"A",...},{...` that is `[{"id":1,"account_type":"A",...`; a '}'
    // inside one of its values would cut it short.
    const QString firstRow = sent.rows.section(QLatin1Char('}'), 0, 0);
    // The pattern needs '{' or ',' before the quoted name and ':' after it. That keeps string
    // values, which are followed by ',' or '}', out of the list. Names are limited to lower-case
    // letters, digits and underscore.
    QRegularExpressionMatchIterator keys =
        QRegularExpression(QStringLiteral(R"re([{,]"([a-z_0-9]+)":)re")).globalMatch(firstRow);
    while (keys.hasNext())
        sent.firstRowKeys << keys.next().captured(1);
    return sent;
}

// A copy of the demo database whose stock procedure takes `delayMs` before it gives its one row (a
// product named "Read before the change"): a long read on a real database, which the server can be
// asked to stop.
void makeSlowStockDatabase(const QString& demoPath, const QString& path, int delayMs) {
    // A failing QVERIFY only returns from this void helper, which is why initTestCase checks
    // currentTestFailed after building both copies.
    QVERIFY(QFile::copy(demoPath, path));
    // The writer opens the copy, not the demo file, as SYSDBA with an empty password, so only the
    // copy gets the altered procedure.
    ledger::Writer writer(ledger::ConnectionParams{path, QStringLiteral("SYSDBA"), QString()});
    // The script replaces PROCUBE with a wait followed by a single SUSPENDed row, whose columns
    // follow the RETURNS list. SET TERM switches the terminator to ^ so the semicolons inside the
    // body do not end the CREATE. %1 is filled with delayMs: 2000 gives DATEADD(2000 MILLISECOND
    // ...).
    writer.executeScript(QStringLiteral(R"(SET TERM ^ ;
CREATE OR ALTER PROCEDURE PROCUBE (FROMDATE DATE, TODATE DATE)
RETURNS (ITEM VARCHAR(20), DESCR1 VARCHAR(50), CATEGORYNAME VARCHAR(50), SUBCAT1NAME VARCHAR(50),
         DEPARTNAME VARCHAR(50), JOBNAME VARCHAR(50), CONTACTNAME VARCHAR(50), ALLQTY DOUBLE PRECISION,
         FTYPE VARCHAR(20), TOTAL DOUBLE PRECISION, CURRVALLC DOUBLE PRECISION, SITE VARCHAR(3))
AS
DECLARE VARIABLE UNTIL_AT DATE;
BEGIN
  UNTIL_AT = DATEADD(%1 MILLISECOND TO CAST('NOW' AS DATE));
  WHILE (CAST('NOW' AS DATE) < UNTIL_AT) DO
    ALLQTY = 1;
  ITEM = 'SLOW-1'; DESCR1 = 'Read before the change'; CATEGORYNAME = 'Slow'; SUBCAT1NAME = 'Slow';
  DEPARTNAME = 'Slow'; JOBNAME = 'Slow'; CONTACTNAME = 'Slow'; FTYPE = 'Sale'; TOTAL = 100;
  CURRVALLC = 1; SITE = 'S1';
  SUSPEND;
END^
SET TERM ; ^)")
                             .arg(delayMs));
    // The script's change is committed here, so later connections to the copy, including the ones
    // an ask opens, see the new procedure.
    writer.commit();
}

} // namespace

// init gives each test a new server, settings directory and window, and cleanup removes them. The
// three database files are built once in initTestCase and shared by all tests.
class TestAsk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Each *_data slot supplies the rows for the slot of the same name without the suffix; QtTest
    // runs that slot once per row.
    void kindPicksTheQuery_data();
    void kindPicksTheQuery();
    void serviceTestListsTheModels_data();
    void serviceTestListsTheModels();
    void promptIsSentEscaped_data();
    void promptIsSentEscaped();
    void emptyRangeSendsAnEmptyArray();
    void replyOutcomes_data();
    void replyOutcomes();
    void windowStaysUsableAndCancelEnds();
    void receiveTimeoutIsShown();
    void databaseFailureLeavesTheAnswerBox();
    void cancelStopsALongRead();
    void closingWhileAskingKeepsTheAsk_data();
    void closingWhileAskingKeepsTheAsk();
    void databaseChangedDuringAnAsk();
    void figuresAndUsage();
    void budgetDecisions_data();
    void budgetDecisions();
    void windowAndCommandLineAskAlike_data();
    void windowAndCommandLineAskAlike();

private:
    // Sets the kind, then the dates, then clicks Send; it returns as soon as the ask has started.
    void ask(const QString& kind, QDate from, QDate to);
    // True once askRunning turns false within timeoutMs, false if the time runs out.
    bool waitForAnswer(int timeoutMs = 20000);

    // Lives for the whole run and holds the demo database, its two slow copies, a missing-file
    // path, and the config directory of the command-line run.
    QTemporaryDir data_;
    // The path init writes to openai.txt, so every window from init asks this file unless a test
    // rewrites the file or calls setDatabaseString.
    QString database_;
    QString slowDatabase_;  // its stock statement takes two seconds
    QString stuckDatabase_; // its stock statement takes ten minutes
    // Rebuilt for each test, so queued replies, recorded requests and the connection count start
    // empty.
    std::unique_ptr<TestServer> server_;
    // The window is given this path and reads openai.txt from it to find the database.
    std::unique_ptr<QTemporaryDir> settingsDir_;
    // Several tests replace it with a window built from other settings; the earlier window is
    // destroyed when the pointer is reassigned.
    std::unique_ptr<app::Tf_llm> window_;
    // Filled by the window's error-report callback; tests of a successful ask expect it to stay
    // empty.
    QStringList errors_;
};

void TestAsk::initTestCase() {
    database_ = QDir(data_.path()).filePath("demo.fdb");
    // The later QVERIFY checks that the demo file now exists at the given path.
    demo::ensureDatabase(database_);
    QVERIFY(QFile::exists(database_));
    slowDatabase_ = QDir(data_.path()).filePath("slow.fdb");
    // The 2000 ms copy ends within a test's wait. The 600,000 ms copy, ten minutes, can only end
    // by cancelling.
    makeSlowStockDatabase(database_, slowDatabase_, 2000);
    stuckDatabase_ = QDir(data_.path()).filePath("stuck.fdb");
    makeSlowStockDatabase(database_, stuckDatabase_, 600'000);
    // Stops the run here if either copy failed, since the helper's own checks only returned from
    // the helper.
    QVERIFY(!QTest::currentTestFailed());
}

void TestAsk::init() {
    server_ = std::make_unique<TestServer>();
    // SSL_CERT_FILE points certificate checks at the test server's CA file for the HTTPS calls.
    // cleanup unsets it, and the next init sets it for that test's new server.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
    settingsDir_ = std::make_unique<QTemporaryDir>();
    QFile settingsFile(QDir(settingsDir_->path()).filePath("openai.txt"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    // The first line names the database. It ends in CRLF here, in LF in
    // databaseChangedDuringAnAsk, and with no line end in databaseFailureLeavesTheAnswerBox.
    settingsFile.write(database_.toUtf8() + "\r\n");
    settingsFile.close();

    app::Settings settings;
    settings.apiKey = QStringLiteral("sk-test-window-key");
    settings.baseUrl = QString::fromStdString(server_->baseUrl());
    // The model name is only echoed back; kindPicksTheQuery checks it in the body, and the
    // command-line run is given the same name.
    settings.model = QStringLiteral("gpt-6-sol");
    settings.dbUser = QStringLiteral("SYSDBA");
    settings.dbPassword = QStringLiteral("not-checked-embedded");
    settings.codePage = QStringLiteral("WIN1256");
    settings.receiveTimeoutSeconds = 120;
    settings.contextTokens = 100'000'000; // two years of demo rows go whole
    window_ = std::make_unique<app::Tf_llm>(settings, settingsDir_->path());
    errors_.clear();
    // Errors go to errors_ through this callback, so a test can count and read them.
    window_->setErrorReport([this](const QString& text) { errors_ << text; });
    window_->show();
    // Clicks and key events are sent only once the window is exposed on the offscreen platform.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestAsk::cleanup() {
    // The window goes first, while the server it may still be waiting on is still running.
    window_.reset();
    server_.reset();
    // Keeps this test's CA path from carrying into a later test.
    qunsetenv("SSL_CERT_FILE");
}

void TestAsk::ask(const QString& kind, QDate from, QDate to) {
    // If no item has this text, findText gives -1, and setCurrentIndex(-1) leaves the combo box
    // with no current item.
    window_->ComboBox1->setCurrentIndex(window_->ComboBox1->findText(kind));
    window_->fromdate->setDate(from);
    window_->Todate->setDate(to);
    // The click only starts the ask; callers then use waitForAnswer or check the running state.
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
}

bool TestAsk::waitForAnswer(int timeoutMs) {
    // qWaitFor keeps processing events while it polls, so the ask's results reach the window
    // during the wait.
    return QTest::qWaitFor([this] { return !window_->askRunning(); }, timeoutMs);
}

void TestAsk::kindPicksTheQuery_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("keys");
    // Each row gives the combo box text and the keys the first sent row must have.
    QTest::newRow("Trial Balance reads ledger entries") << "Trial Balance" << kLedgerKeys;
    QTest::newRow("Stock Transactions reads stock movements") << "Stock Transactions" << kStockKeys;
    QTest::newRow("no kind reads stock movements") << "" << kStockKeys;
}

void TestAsk::kindPicksTheQuery() {
    QFETCH(QString, kind);
    QFETCH(QStringList, keys);
    // Exactly one reply is queued, matching the single request checked below.
    server_->enqueue(Reply::chat(QStringLiteral("الميزانية متوازنة.\nAll accounts balance.")));
    // The demo data spans 2025 and 2026.
    ask(kind, QDate(2025, 1, 1), QDate(2026, 12, 31));
    // Checked straight after the click: the ask is still running, Send is disabled and the
    // progress bar is shown.
    QVERIFY(window_->askRunning());
    QVERIFY(!window_->Button1->isEnabled());
    QVERIFY(window_->askProgress->isVisible());
    QVERIFY(waitForAnswer());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    // The reply's Arabic-and-English text, line break included, reaches memo1 unchanged.
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("الميزانية متوازنة.\nAll accounts balance."));
    QVERIFY(window_->Button1->isEnabled());
    QVERIFY(!window_->askProgress->isVisible());

    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].target, QByteArray("/v1/chat/completions"));
    QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer sk-test-window-key"));
    const SentBody sent = decode(requests[0].body);
    QCOMPARE(sent.root.value("model").toString(), QStringLiteral("gpt-6-sol"));
    // The user message's content is a JSON array of objects, even though decode reads its keys as
    // text.
    QVERIFY(sent.rows.startsWith("[{"));
    QCOMPARE(sent.firstRowKeys, keys);
}

void TestAsk::promptIsSentEscaped_data() {
    QTest::addColumn<bool>("arabicPreset"); // click "Arabic" instead of typing a prompt
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("systemPiece");
    // These pieces are raw body bytes, spacing included, so they fix the system message's exact
    // layout. An empty prompt still sends an empty content string, and a line break and a quote go
    // out as \n and \".
    QTest::newRow("empty prompt") << false << "" << QByteArray(R"({"role": "system", "content":"" },)");
    QTest::newRow("line break and quote")
        << false << "Audit this\n\"carefully\""
        << QByteArray(R"({"role": "system", "content":"Audit this\n\"carefully\"" },)");
    QTest::newRow("Arabic preset") << true << QString()
                                   << QByteArray(
                                          R"({"role": "system", "content":"You Are Accounting Auditor make )"
                                          R"(conclusion of accounting Transactions.In arabic" },)");
}

void TestAsk::promptIsSentEscaped() {
    QFETCH(bool, arabicPreset);
    QFETCH(QString, prompt);
    QFETCH(QByteArray, systemPiece);
    // Only the system message is checked here, so any kind will do.
    window_->ComboBox1->setCurrentIndex(0);
    if (arabicPreset)
        QTest::mouseClick(window_->rbarabic, Qt::LeftButton);
    else
        window_->Edit1->setPlainText(prompt);
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(waitForAnswer());
    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(1));
    // Only containment is checked, because the rows follow in the same body; on failure the first
    // 300 bytes are printed.
    QVERIFY2(requests[0].body.contains(systemPiece), requests[0].body.left(300).constData());
}

void TestAsk::emptyRangeSendsAnEmptyArray() {
    // A range whose end lies before its start is sent as it is, and finds nothing.
    ask(QStringLiteral("Trial Balance"), QDate(2031, 5, 1), QDate(2031, 4, 1));
    QVERIFY(waitForAnswer());
    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(1));
    // The body must end with the user message holding "[]" and then close at once, so nothing
    // follows the empty row set.
    QVERIFY(requests[0].body.endsWith(R"({"role": "user", "content": "[]"}  ]})"));
}

void TestAsk::replyOutcomes_data() {
    // Each row gives the status and body the server returns and the text memo1 must show. A shown
    // text ending in a line break is only a prefix, and more must follow it.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    // With status 200, an "error" member is still shown as a failure, and its object is printed as
    // compact JSON.
    QTest::newRow("error member") << 200 << QByteArray(R"({"error":{"code":"x","message":"bad"}})")
                                  << R"(API Error: {"code":"x","message":"bad"})";
    // Any other status shows the status code and the raw body, so the service's own message
    // reaches the user.
    QTest::newRow("wrong key reaches the user")
        << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided"}})")
        << R"(Network Status Warning (401): {"error":{"message":"Incorrect API key provided"}})";
    // A reply cut off mid-object shows the fixed fallback line rather than a parse error.
    QTest::newRow("cut off reply")
        << 200 << QByteArray(R"({"choices":[{"message":)")
        << "Fallback: Connection succeeded but JSON data path structure was invalid.";
    QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"choices\":\xC3\x28}")
                                   << "API Execution Failed:\n";
}

void TestAsk::replyOutcomes() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    server_->enqueue(Reply::json(status, body));
    // Index 1 is used for every row; only the reply handling differs.
    window_->ComboBox1->setCurrentIndex(1);
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(waitForAnswer());
    const QString text = window_->memo1->toPlainText();
    // For prefix rows, the text must start with the prefix and be longer than it, so some error
    // detail follows the line break.
    if (shown.endsWith('\n'))
        QVERIFY2(text.startsWith(shown) && text.size() > shown.size(), qPrintable(text));
    else
        QCOMPARE(text, shown);
}

// While the service is silent the previous answer stays, greyed; Cancel puts it back as it was and
// says so beside the figures.
void TestAsk::windowStaysUsableAndCancelEnds() {
    window_->memoSetText(QStringLiteral("the previous answer"));
    // The normal text colour is read before the ask. It must differ while the ask waits, which is
    // the greying, and match again after Cancel.
    const QColor normal = window_->memo1->palette().color(QPalette::Text);
    // NeverAnswer makes the server take the request and never reply, so the ask stays running
    // until it is cancelled.
    server_->enqueue(Reply::withKind(Reply::Kind::NeverAnswer));
    window_->ComboBox1->setCurrentIndex(0);
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(window_->askCancel->isVisible());
    // QTRY polls because the stage text changes as the ask moves on.
    QTRY_COMPARE(window_->askStage->text(), QStringLiteral("Connecting to Zelmora API..."));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("the previous answer"));
    QVERIFY(window_->memo1->palette().color(QPalette::Text) != normal);

    // The window answers while the service is silent, and a second ask is refused.
    QTest::qWait(300);
    // The preset still edits the prompt while an ask runs, which shows the window is not blocked.
    window_->rbarabic->click();
    QVERIFY(window_->Edit1->toPlainText().endsWith("In arabic"));
    QVERIFY(!window_->Button1->isEnabled());
    // The slot is called directly because a click on a disabled button does nothing. The
    // connection count of 1 below shows this second call sent nothing.
    window_->Button1Click();
    // Waits until the first ask's request has reached the server, so Cancel ends a request in
    // flight and not one still being built.
    QVERIFY(QTest::qWaitFor([this] { return server_->connections() >= 1; }, 5000));

    QTest::mouseClick(window_->askCancel, Qt::LeftButton);
    QVERIFY(waitForAnswer(10000));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("the previous answer"));
    QCOMPARE(window_->memo1->palette().color(QPalette::Text), normal);
    QVERIFY2(window_->askFigures->text().endsWith(QStringLiteral("Cancelled.")),
             qPrintable(window_->askFigures->text()));
    QVERIFY(window_->askStage->text().isEmpty());
    // Still one connection: neither the refused second ask nor the cancel opened another.
    QCOMPARE(server_->connections(), 1);
    QVERIFY(window_->Button1->isEnabled());
    QVERIFY(!window_->askCancel->isVisible());
}

void TestAsk::receiveTimeoutIsShown() {
    // These settings have no database user, password, code page or context size. The window built
    // from them also gets no error-report callback.
    app::Settings settings;
    settings.apiKey = QStringLiteral("sk-test-window-key");
    settings.baseUrl = QString::fromStdString(server_->baseUrl());
    settings.model = QStringLiteral("gpt-6-sol");
    // A one-second receive timeout against a silent service must end the ask with an error that
    // names the limit, checked as "1 s".
    settings.receiveTimeoutSeconds = 1;
    window_ = std::make_unique<app::Tf_llm>(settings, settingsDir_->path());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    server_->enqueue(Reply::withKind(Reply::Kind::NeverAnswer));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    // Allows for the database read before the request plus the one-second timeout.
    QVERIFY(waitForAnswer(15000));
    const QString text = window_->memo1->toPlainText();
    QVERIFY2(text.startsWith("API Execution Failed:\n") && text.contains("1 s"), qPrintable(text));
}

void TestAsk::databaseFailureLeavesTheAnswerBox() {
    QFile settingsFile(QDir(settingsDir_->path()).filePath("openai.txt"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    // No line end, and the file does not exist in data_, so the database open fails.
    settingsFile.write(QDir(data_.path()).filePath("missing.fdb").toUtf8());
    settingsFile.close();
    app::Settings settings;
    settings.apiKey = QStringLiteral("sk-test-window-key");
    settings.baseUrl = QString::fromStdString(server_->baseUrl());
    window_ = std::make_unique<app::Tf_llm>(settings, settingsDir_->path());
    window_->setErrorReport([this](const QString& text) { errors_ << text; });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->memoSetText(QStringLiteral("the previous answer"));

    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(waitForAnswer());
    // One error, reported through the callback and naming the missing file. memo1 keeps its text
    // and the server never sees a connection.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains("missing.fdb"), qPrintable(errors_.first()));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("the previous answer"));
    QVERIFY(window_->Button1->isEnabled());
    QCOMPARE(server_->connections(), 0);
}

// A statement that keeps the server busy for minutes ends on Cancel, and nothing is sent.
void TestAsk::cancelStopsALongRead() {
    // runAsk is called without the window. It blocks until it ends, so it runs on its own thread
    // while this thread cancels.
    app::AskRequest request;
    request.kind = app::ReportKind::StockTransactions;
    request.from = QDate(2025, 1, 1);
    request.to = QDate(2026, 12, 31);
    request.database = stuckDatabase_;
    // The window's settings supply the service URL, key and model; the database comes from the
    // request.
    request.settings = window_->settings();
    app::AskCancel cancel;
    std::atomic<bool> reading{false};
    app::AskProgress progress;
    // rowsRead would mark that rows arrived. The stuck procedure gives its one row only after ten
    // minutes, so reading must stay false.
    progress.rowsRead = [&](int, const std::optional<QByteArray>&) { reading = true; };
    app::AskOutcome outcome;
    std::thread asker([&] { outcome = app::runAsk(request, cancel, progress); });
    // Half a second lets the statement start on the database before the cancel.
    QTest::qWait(500);
    cancel.cancel();
    // join returns only once runAsk has returned, so a cancel that did not stop the running
    // statement would hold here for the procedure's full delay.
    asker.join();
    QVERIFY2(outcome.kind == app::AskOutcome::Kind::Cancelled, qPrintable(app::displayText(outcome)));
    QCOMPARE(app::displayText(outcome), QStringLiteral("Cancelled."));
    QVERIFY(!reading);
    // Zero connections: the cancelled read sent nothing to the service.
    QCOMPARE(server_->connections(), 0);
}

void TestAsk::closingWhileAskingKeepsTheAsk_data() {
    QTest::addColumn<bool>("silentService"); // else a statement that runs for minutes
    QTest::newRow("the service is silent") << true;
    QTest::newRow("a statement runs long") << false;
}

// Exit while an ask waits: the ask ends as cancelled and is in the history, the window's choices are
// kept for the next run, and the process is free to end.
void TestAsk::closingWhileAskingKeepsTheAsk() {
    QFETCH(bool, silentService);
    const QString kind =
        silentService ? QStringLiteral("Trial Balance") : QStringLiteral("Stock Transactions");
    if (silentService)
        server_->enqueue(Reply::withKind(Reply::Kind::NeverAnswer));
    else
        window_->setDatabaseString(stuckDatabase_);
    const QString historyPath = window_->settings().historyPath();
    // The latest entry before the ask, so the entry after it can be told apart from older ones in
    // the same history file.
    const std::vector<history::Entry> before = history::Store(historyPath).list(1);
    ask(kind, QDate(2025, 2, 1), QDate(2025, 2, 28));
    QVERIFY(window_->askRunning());
    if (silentService)
        QVERIFY(QTest::qWaitFor([this] { return server_->connections() >= 1; }, 10000));
    else
        QTest::qWait(500);

    QTest::mouseClick(window_->RzBitBtn2, Qt::LeftButton); // Exit
    QVERIFY(!window_->isVisible());
    window_.reset(); // as the program's main() ends

    const std::vector<history::Entry> after = history::Store(historyPath).list(1);
    QCOMPARE(after.size(), size_t(1));
    // A newer entry has a larger id than the latest one before the ask.
    QVERIFY(before.empty() || after.front().id > before.front().id);
    QCOMPARE(after.front().outcome, app::OutcomeKind::Cancelled);
    QCOMPARE(app::reportKindName(after.front().kind), kind);
    // The state read back must hold the kind and dates chosen for the ask that was running at
    // exit.
    const app::WindowState kept = app::WindowState::load(QDate::currentDate());
    QCOMPARE(app::reportKindName(kept.kind), kind);
    QCOMPARE(kept.from, QDate(2025, 2, 1));
    QCOMPARE(kept.to, QDate(2025, 2, 28));
    // The silent service saw its one request; the long statement never got as far as sending.
    QCOMPARE(server_->connections(), silentService ? 1 : 0);
}

// Settings stays open to the user while an ask runs. A database changed there is the next ask's: the
// ask under way reads on, on its own connection, and sends what it began to read.
void TestAsk::databaseChangedDuringAnAsk() {
    QFile settingsFile(QDir(settingsDir_->path()).filePath("openai.txt"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    // The slow copy takes two seconds, long enough to change the settings while it runs.
    settingsFile.write(slowDatabase_.toUtf8() + "\n");
    settingsFile.close();
    // The arguments are read before the old window is replaced, so the new window gets the same
    // settings but reads the rewritten openai.txt.
    window_ = std::make_unique<app::Tf_llm>(window_->settings(), settingsDir_->path());
    window_->setErrorReport([this](const QString& text) { errors_ << text; });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->askDatabase(), slowDatabase_);

    server_->enqueue(Reply::chat(QStringLiteral("first")));
    // Replies are served in the order queued: "first" to the ask under way, "second" to the one
    // after it.
    server_->enqueue(Reply::chat(QStringLiteral("second")));
    ask(QStringLiteral("Stock Transactions"), QDate(2025, 1, 1), QDate(2025, 1, 31));
    QVERIFY(window_->askRunning());
    QTest::qWait(300); // the statement is running on the server
    // openSettings runs the dialog modally and does not return until it closes. This zero-delay
    // timer fires inside the dialog's own event loop, sets the demo database and accepts.
    QTimer::singleShot(0, this, [this] {
        auto* dialog = qobject_cast<app::SettingsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->database->setText(database_);
        dialog->accept();
    });
    window_->openSettings();
    // The two-second statement is still running when the dialog closes.
    QVERIFY2(window_->askRunning(), "the change came after the ask");
    // The new database is already the window's choice, while the running ask keeps its own.
    QCOMPARE(window_->askDatabase(), database_);

    QVERIFY(waitForAnswer());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("first"));
    ask(QStringLiteral("Stock Transactions"), QDate(2025, 1, 1), QDate(2025, 1, 31));
    QVERIFY(waitForAnswer());
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("second"));

    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(2));
    const QString began = decode(requests[0].body).rows;
    // The first body holds the slow copy's single row.
    QVERIFY2(began.contains(QStringLiteral("Read before the change")), qPrintable(began.left(300)));
    const QString next = decode(requests[1].body).rows;
    // The second holds demo rows for January, more text than the single slow row.
    QVERIFY2(!next.contains(QStringLiteral("Read before the change")) && next.size() > began.size(),
             qPrintable(next.left(300)));
}

// Before anything is sent the window shows rows, bytes and tokens of the body; after the answer, what
// the service says it used and, with prices set, the cost.
void TestAsk::figuresAndUsage() {
    app::Settings settings = window_->settings();
    // Prices are per million tokens, for the prompt and the reply.
    settings.inputPricePerMillion = 2.5;
    settings.outputPricePerMillion = 10.0;
    settings.apiKey.clear(); // the key stays; no keyring is asked
    window_->applySettings(settings);
    // The usage member reports 12,345 prompt and 678 reply tokens, which the figures must echo.
    server_->enqueue(Reply::json(
        200,
        R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":12345,"completion_tokens":678}})"));
    ask(QStringLiteral("Trial Balance"), QDate(2025, 3, 1), QDate(2025, 3, 31));
    QVERIFY(waitForAnswer());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(1));
    const QByteArray& body = requests[0].body;
    const SentBody sent = decode(body);
    // The row count is taken from the sent array itself, so the figure must match what was sent.
    const int rows = static_cast<int>(QJsonDocument::fromJson(sent.rows.toUtf8()).array().size());
    const QString figures = window_->askFigures->text();
    // The test server is no OpenAI host: its model may count otherwise, so the count is an estimate.
    const QString tokens =
        QLocale(QLocale::English).toString(static_cast<qlonglong>(ai::countTokens(body.toStdString())));
    // Kilobytes are rounded to the nearest: a 1,536-byte body gives (1,536 + 512) / 1,024 = 2.
    QVERIFY2(figures.startsWith(QStringLiteral("%1 rows · %2 KB · ≈%3 tokens")
                                    .arg(QLocale(QLocale::English).toString(rows))
                                    .arg((body.size() + 512) / 1024)
                                    .arg(tokens)),
             qPrintable(figures));
    // 12345 × 2.5 + 678 × 10 per million.
    QVERIFY2(figures.endsWith(QStringLiteral(" · used 12,345 + 678 tokens · cost 0.0376")),
             qPrintable(figures));
}

void TestAsk::budgetDecisions_data() {
    QTest::addColumn<int>("choice"); // -1: within the budget, no question; -2: the dialog, summary chosen
    // Empty for the cancel row, where nothing is sent.
    QTest::addColumn<QString>("sentStartsWith");
    QTest::newRow("within the budget") << -1 << "[{\"id\":";
    QTest::newRow("the summary") << int(app::BudgetChoice::SendSummary) << "[{\"id\":";
    QTest::newRow("anyway") << int(app::BudgetChoice::SendAnyway) << "[{\"id\":";
    QTest::newRow("cancel") << int(app::BudgetChoice::Cancel) << "";
    QTest::newRow("the dialog") << -2 << "[{\"id\":";
}

void TestAsk::budgetDecisions() {
    QFETCH(int, choice);
    QFETCH(QString, sentStartsWith);
    app::Settings settings = window_->settings();
    // Rows of March (~31,000 tokens) over the budget, their summary (~3,400) within it.
    settings.contextTokens = choice == -1 ? 10'000'000 : 11000;
    // The budget is contextTokens less this reserve: 11,000 − 1,000 = 10,000, which the callback
    // checks.
    settings.replyReserveTokens = 1000;
    settings.apiKey.clear(); // the key stays; no keyring is asked
    window_->applySettings(settings);
    int asked = 0;
    long long rowsTokens = 0;
    QString dialogText;
    if (choice == -2) {
        // The real question, answered as a user would: the dialog's own button.
        auto* timer = new QTimer(window_.get());
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->stop();
            ++asked;
            dialogText = box->text();
            QAbstractButton* chosen = box->button(QMessageBox::Cancel); // a missing button ends the ask
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Send the summary"))
                    chosen = button;
            chosen->click();
        });
        timer->start(20);
    } else
        window_->setBudgetPrompt(
            [&](const app::RequestSize& rows, const app::RequestSize& summary, long long budget) {
                ++asked;
                rowsTokens = rows.tokens;
                // QCOMPARE and QVERIFY return from the function they sit in. Wrapping them in a
                // void lambda lets a failure still reach the return of a BudgetChoice.
                [&] {
                    QCOMPARE(budget, 10000LL);
                    QVERIFY(rows.tokens > budget);
                    QCOMPARE(summary.form, app::RequestForm::Summary);
                    QVERIFY(summary.tokens < rows.tokens);
                    // The summary counts the same rows as the full form it replaces.
                    QCOMPARE(summary.rowsInRange, static_cast<long long>(rows.rows));
                }();
                return static_cast<app::BudgetChoice>(choice);
            });
    server_->enqueue(Reply::chat(QStringLiteral("done")));
    ask(QStringLiteral("Trial Balance"), QDate(2025, 3, 1), QDate(2025, 3, 31));
    QVERIFY(waitForAnswer());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // Within the budget no question is asked; every other row asks exactly once.
    QCOMPARE(asked, choice == -1 ? 0 : 1);
    if (choice == -2)
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^This request is [\\d,]+ rows · .* ≈[\\d,]+ tokens; the model takes "
                                    "10,000 tokens \\(11,000 less 1,000 kept for the answer\\)\\.\n\n"
                                    "Instead, the summary can be sent: [\\d,]+ rows in [\\d,]+ groups · "
                                    ".*≈[\\d,]+ tokens\\.$"))
                     .match(dialogText)
                     .hasMatch(),
                 qPrintable(dialogText));

    const auto requests = server_->requests();
    // Cancel sends nothing, and the figures give the reason.
    if (choice == int(app::BudgetChoice::Cancel)) {
        QCOMPARE(requests.size(), size_t(0));
        QVERIFY2(window_->askFigures->text().endsWith("not sent: over the budget"),
                 qPrintable(window_->askFigures->text()));
        return;
    }
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("done"));
    const SentBody sent = decode(requests[0].body);
    QVERIFY(sent.rows.startsWith(sentStartsWith));
    const bool summary = choice == int(app::BudgetChoice::SendSummary) || choice == -2;
    // Only the summary form has the debit_total key, though both forms start with an id member.
    QCOMPARE(sent.rows.contains(QStringLiteral("\"debit_total\":")), summary);
    QCOMPARE(window_->askFigures->text().contains(QStringLiteral("summary of ")), summary);
    if (choice == int(app::BudgetChoice::SendAnyway))
        QCOMPARE(static_cast<long long>(ai::countTokens(requests[0].body.toStdString())), rowsTokens);
}

void TestAsk::windowAndCommandLineAskAlike_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("arabic");
    QTest::newRow("Trial Balance in English") << "Trial Balance" << false;
    QTest::newRow("Stock Transactions in Arabic") << "Stock Transactions" << true;
}

// The same request from the window and from the command line: byte-identical bodies, the same answer.
void TestAsk::windowAndCommandLineAskAlike() {
    QFETCH(QString, kind);
    QFETCH(bool, arabic);
    const QString answer = QStringLiteral("الأرصدة متوازنة؛ stock moved 1,234.50 units.");
    // One reply for the window and one for the command-line run, both the same.
    server_->enqueue(Reply::chat(answer));
    server_->enqueue(Reply::chat(answer));

    window_->ComboBox1->setCurrentIndex(window_->ComboBox1->findText(kind));
    if (arabic)
        QTest::mouseClick(window_->rbarabic, Qt::LeftButton);
    window_->fromdate->setDate(QDate(2025, 3, 1));
    window_->Todate->setDate(QDate(2025, 3, 31));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(waitForAnswer());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the run gets no display. The key, URL and model come from the environment
    // instead of a settings file.
    env.remove("DISPLAY");
    env.insert("OPENAI_API_KEY", "sk-test-window-key");
    env.insert("OPENAI_BASE_URL", QString::fromStdString(server_->baseUrl()));
    env.insert("OPENAI_MODEL", "gpt-6-sol");
    // Config is read from a directory inside data_, kept apart from the user's own.
    env.insert("XDG_CONFIG_HOME", QDir(data_.path()).filePath("config"));
    QProcess process;
    process.setProcessEnvironment(env);
    // Started with the same kind, dates, language and database the window used.
    process.start(QStringLiteral(NUVEXA_PATH),
                  {"--ask", "--kind", kind, "--from", "2025-03-01", "--to", "2025-03-31", "--language",
                   arabic ? "arabic" : "english", "--database", database_});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    const auto requests = server_->requests();
    QCOMPARE(requests.size(), size_t(2));
    // The window's body must carry rows, so the equality below compares two non-empty row sets.
    QVERIFY(requests[0].body.contains("{\"role\": \"user\", \"content\": \"[{"));
    // Both ways of asking must produce byte-identical request bodies.
    QCOMPARE(requests[0].body, requests[1].body);
    QCOMPARE(window_->memo1->toPlainText(), answer);
    // The command line prints the answer followed by a single line break.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), answer + QLatin1Char('\n'));
}

void TestAsk::serviceTestListsTheModels_data() {
    // Status 0 means a silent server that the test cancels, with no body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("models") << 200 << QByteArray(R"({"object":"list","data":[{"id":"a"},{"id":"b"}]})")
                            << "The service answered: 2 models offered.";
    QTest::newRow("key refused")
        << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided: sk-test-window-key."}})")
        << "The service answered HTTP 401 Unauthorized: Incorrect API key provided: (the key).";
    QTest::newRow("silent service, cancelled") << 0 << QByteArray() << "Cancelled.";
}

// The service's Test sends one GET for the models with the key, and shows what came back, the key
// never among it.
void TestAsk::serviceTestListsTheModels() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    server_->enqueue(status == 0 ? Reply::withKind(Reply::Kind::NeverAnswer) : Reply::json(status, body));
    // Built from the window's settings, so the test uses the same URL and key as the asks.
    app::SettingsDialog dialog(window_->settings());
    dialog.show();
    QTest::mouseClick(dialog.testServiceButton, Qt::LeftButton);
    // Off the window thread: the dialog shows it is busy, and its button stops the test.
    QVERIFY(dialog.testingService());
    QVERIFY(dialog.serviceBusy->isVisible());
    // While the test runs, its button reads Cancel and stops the test.
    QCOMPARE(dialog.testServiceButton->text(), QStringLiteral("Cancel"));
    if (status == 0) {
        // Cancels only once the GET has reached the server.
        QTRY_COMPARE(server_->requests().size(), size_t{1});
        QTest::mouseClick(dialog.testServiceButton, Qt::LeftButton);
    }
    // The test ends on a reply or on Cancel; then the status, busy marker and button text are
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.testingService(), 10000);
    QCOMPARE(dialog.serviceStatus->text(), shown);
    QVERIFY(!dialog.serviceBusy->isVisible());
    QCOMPARE(dialog.testServiceButton->text(), QStringLiteral("Test"));
    const auto requests = server_->requests();
    // Exactly one GET to the models list, with the key in its header, even when the test was
    // cancelled.
    QCOMPARE(requests.size(), size_t{1});
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/v1/models"));
    QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer sk-test-window-key"));
}

QTEST_MAIN(TestAsk)
#include "test_ask.moc"
