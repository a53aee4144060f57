// The headless command line, run as a separate process exactly as a script would run it.
#include "ai/tokenizer.h"
#include "app/history/history.h"
#include "demo/demo.h"
#include "ledger/writer.h"
#include "output/report/report_engine.h"
#include "tests/support/fake_database_server.h"
#include "tests/support/file_system_faults.h"
#include "tests/support/test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <array>
#include <csignal>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::Reply;
using testsupport::TestServer;

namespace {

// What one finished run of the program leaves: its exit code, and everything it wrote to standard
// output and standard error, collected after it ended. An exit code of -1 marks a run that did not
// end normally, which no test here expects.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The key given to the program through OPENAI_API_KEY when a test asks for one. Tests look for it
// in the Authorization header the test server receives, and check that it appears nowhere in
// standard output, standard error or the history file.
const QByteArray kKey = "sk-proj-CLI-TEST-KEY-0123456789";

} // namespace

// Each slot starts the built program as a child process and judges it only by exit code, the two
// output streams, the files it leaves and what the shared test server received. The server and the
// demo database live for the whole test case, so tests that count requests or connections take a
// count before the run and compare it after. Replies are queued just before the run that should
// take them.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot, so each slot may rely on database_ holding the demo data
    // and on server_ being up.
    void initTestCase();
    void help();
    void usageErrors_data();
    void usageErrors();
    void missingKey();
    void dryRunIsTheBodySent();
    void exitStatus_data();
    void exitStatus();
    void figuresLineAndStrictExit_data();
    void figuresLineAndStrictExit();
    void figuresSeeEveryRow_data();
    void figuresSeeEveryRow();
    void promptAndLanguage_data();
    void promptAndLanguage();
    void kindInAnyLetterCase_data();
    void kindInAnyLetterCase();
    void commaLocaleNumbers();
    void settingsFileBesideTheProgram();
    void databaseFailure();
    void budget_data();
    void budget();
    void cutRowsAreNamed();
    void tokensCountedWhileReading();
    void stopsInEveryPhase_data();
    void stopsInEveryPhase();
    void firstRunWithoutDisplay();
    void firstRunsAtOnceShareTheDemoDatabase_data();
    void firstRunsAtOnceShareTheDemoDatabase();
    void failedWriteIsAFailure_data();
    void failedWriteIsAFailure();
    void terminalSeesControlsEscaped();
    void historyAndShow();
    void historyThatCannotBeWrittenIsAWarning();
    void historyFileUnderTheHomeFolder();
    void showFigures();
    void settingsNumbers_data();
    void settingsNumbers();
    void keptRequestBodyIsTheOneSent();
    void reportFormats_data();
    void reportFormats();
    void reportFailures_data();
    void reportFailures();
    void reportOnAFullDisk_data();
    void reportOnAFullDisk();
    void reportToWhatIsNoRegularFile_data();
    void reportToWhatIsNoRegularFile();
    void reportKeepsWordsWhole_data();
    void reportKeepsWordsWhole();
    void monthEndService();

private:
    // Runs the program to its end in the environment of childEnvironment(false), so no key is
    // present unless extra supplies OPENAI_API_KEY. Each key in extra replaces the base value of
    // the same name. program lets a test run a copy placed beside its own settings file or report
    // template.
    Run run(const QStringList& args, const QProcessEnvironment& extra = {},
            const QString& program = NUVEXA_PATH);
    // The --database value is the last element of the returned list. Several tests rely on that
    // order: they replace the database path through args.last(), or drop the final two elements.
    QStringList askArgs(const QString& kind = QStringLiteral("Trial Balance")) const;
    // The program's environment: no display, the test server as the service, a key when asked for.
    [[nodiscard]] QProcessEnvironment childEnvironment(bool withKey) const;

    // One temporary folder for the whole test case. It holds the shared demo database, the config
    // folder childEnvironment points at, and the extra databases that some tests build and then
    // reuse across their data rows.
    QTemporaryDir data_;
    QString database_;
    // Created in initTestCase and shared by every slot, so its recorded requests and its
    // connection count grow from test to test. The tests that need a clean start call reset()
    // first.
    std::unique_ptr<TestServer> server_;
};

void TestCommandLine::initTestCase() {
    // The demo database is made once here. askArgs passes this path, and the shared-demo-database
    // test compares its own database against this one.
    database_ = QDir(data_.path()).filePath("demo.fdb");
    demo::ensureDatabase(database_);
    server_ = std::make_unique<TestServer>();
}

// Starts from the test's own environment so that PATH and the sanitizer settings carry over, then
// removes everything that could reach a real display or a real account. The developer's own
// OPENAI_API_KEY is removed even when withKey is false, so a missing-key test cannot pass by
// accident. OPENAI_BASE_URL and SSL_CERT_FILE send every request to the local test server with its
// certificate. XDG_CONFIG_HOME keeps the user's real settings out of every run.
QProcessEnvironment TestCommandLine::childEnvironment(bool withKey) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("OPENAI_API_KEY");
    if (withKey)
        env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_CONFIG_HOME", QDir(data_.path()).filePath("config"));
    env.insert("OPENAI_BASE_URL", QString::fromStdString(server_->baseUrl()));
    env.insert("SSL_CERT_FILE", QString::fromStdString(server_->caFile()));
    // A fixed locale keeps number formats and messages the same on every machine.
    // commaLocaleNumbers overrides this one value to test a decimal comma.
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

Run TestCommandLine::run(const QStringList& args, const QProcessEnvironment& extra, const QString& program) {
    QProcessEnvironment env = childEnvironment(false);
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    // Closing standard input at once means a program that reads it sees end of input instead of
    // waiting on the test.
    process.closeWriteChannel();
    // Each run gets sixty seconds; a run still going by then is killed rather than left to hang
    // the whole suite.
    if (!process.waitForFinished(60000))
        process.kill();
    // Only a normal exit reports the program's own code; a crash exit is folded into -1, so
    // comparisons against 0, 1, 2 or 3 fail plainly. Both streams are read after the end, so their
    // whole contents are returned.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList TestCommandLine::askArgs(const QString& kind) const {
    // A month of the demo data, well within the default token budget.
    const QString from = QStringLiteral("2025-03-01");
    const QString to = QStringLiteral("2025-03-31");
    return {"--ask", "--kind", kind, "--from", from, "--to", to, "--database", database_};
}

// --help must succeed, and standard output must carry the usage line of the ask mode and mention
// --dry-run.
void TestCommandLine::help() {
    const Run r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("--ask --kind KIND --from YYYY-MM-DD --to YYYY-MM-DD"));
    QVERIFY(r.out.contains("--dry-run"));
}

// Each row pairs arguments that must be refused with a fragment of the message expected on
// standard error. usageErrors demands exit code 1 and nothing on standard output for every row,
// and none of them sets a key.
void TestCommandLine::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no kind") << QStringList{"--ask", "--from", "2025-01-01", "--to", "2025-12-31"}
                             << QByteArray("--kind");
    QTest::newRow("no from") << QStringList{"--ask", "--kind", "Trial Balance", "--to", "2025-12-31"}
                             << QByteArray("--from");
    QTest::newRow("not a date") << QStringList{"--ask",      "--kind", "Trial Balance", "--from",
                                               "31/12/2025", "--to",   "2025-12-31"}
                                << QByteArray("31/12/2025");
    QTest::newRow("unknown language")
        << QStringList{"--ask", "--kind",     "Trial Balance", "--from", "2025-01-01",
                       "--to",  "2025-12-31", "--language",    "french"}
        << QByteArray("--language");
    QTest::newRow("unknown option") << QStringList{"--ask", "--colour"} << QByteArray("colour");
    // A valid kind and range without the --ask that would make them do anything; several rows
    // below build on it.
    const QStringList range{"--kind", "Trial Balance", "--from", "2025-01-01", "--to", "2025-12-31"};
    QTest::newRow("a forgotten --ask") << range << QByteArray("nothing to do");
    QTest::newRow("a word") << QStringList{"ask"} << QByteArray("unexpected argument \"ask\"");
    // --ask takes no value, so --ask=1 is refused even though the rest of the arguments are
    // complete.
    QTest::newRow("a value for a flag") << (QStringList{"--ask=1"} + range) << QByteArray("--ask");
    QTest::newRow("--question alone") << QStringList{"--question", "what?"} << QByteArray("nothing to do");
    QTest::newRow("trailing text after a date")
        << QStringList{"--ask", "--kind", "Trial Balance", "--from", "2025-01-01x", "--to", "2025-12-31"}
        << QByteArray("2025-01-01x");
    QTest::newRow("a date and a time")
        << QStringList{"--ask", "--kind", "Trial Balance", "--from", "2025-01-01", "--to", "2025-12-31T10:00"}
        << QByteArray("2025-12-31T10:00");
    // Both dates are valid on their own. The refusal comes from their order, and the message
    // repeats both values as given.
    QTest::newRow("from after to") << QStringList{"--ask",      "--kind", "Trial Balance", "--from",
                                                  "2025-02-01", "--to",   "2025-01-31"}
                                   << QByteArray("--from 2025-02-01 is later than --to 2025-01-31");
    QTest::newRow("--ask with --image")
        << (QStringList{"--ask", "--image", "a.jpg"} + range) << QByteArray("cannot be combined");
    QTest::newRow("another kind")
        << QStringList{"--ask", "--kind", "Stock", "--from", "2025-01-01", "--to", "2025-01-31"}
        << QByteArray(R"(--kind "Stock" is neither "Trial Balance" nor "Stock Transactions")");
    // The kind must match one of the two names apart from letter case. A name with its words run
    // together is refused, and so is an empty value, whose message shows the empty quotes.
    QTest::newRow("a kind with its words run together")
        << QStringList{"--ask", "--kind", "trialbalance", "--from", "2025-01-01", "--to", "2025-01-31"}
        << QByteArray(R"(is neither "Trial Balance" nor "Stock Transactions")");
    QTest::newRow("no kind at all") << QStringList{"--ask",      "--kind", "",          "--from",
                                                   "2025-01-01", "--to",   "2025-01-31"}
                                    << QByteArray(R"(--kind "" is neither)");
    // The duplicate is the --kind y given here, followed by the --kind inside range.
    QTest::newRow("an option twice") << (QStringList{"--ask", "--kind", "y"} + range)
                                     << QByteArray("--kind is given more than once");
    // The history and the report.
    QTest::newRow("count not a number")
        << QStringList{"--history", "ten"} << QByteArray("not a positive whole");
    // Zero and words are refused as history counts. historyAndShow checks more spellings,
    // including very large counts that are accepted.
    QTest::newRow("count zero") << QStringList{"--history", "0"} << QByteArray("not a positive whole");
    QTest::newRow("two counts") << QStringList{"--history", "1", "2"} << QByteArray("unexpected argument");
    QTest::newRow("show without id") << QStringList{"--show"} << QByteArray("show");
    QTest::newRow("show a word") << QStringList{"--show", "x1"} << QByteArray("is not an ask's number");
    QTest::newRow("history and show")
        << QStringList{"--history", "--show", "1"} << QByteArray("cannot be combined");
    // --report alone and --report with --dry-run are both refused; the messages tie a report to an
    // ask or to --show.
    QTest::newRow("report alone") << QStringList{"--report", "r.pdf"}
                                  << QByteArray("--report goes with --ask or --show");
    QTest::newRow("report of a dry run")
        << QStringList{"--ask", "--kind",     "Trial Balance", "--from",   "2025-01-01",
                       "--to",  "2025-01-31", "--dry-run",     "--report", "r.pdf"}
        << QByteArray("--report and --dry-run cannot be combined");
}

// Runs every row of usageErrors_data with no key. Standard error is passed as the failure message,
// so a mismatch shows what the program actually said.
void TestCommandLine::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(message), r.err.constData());
}

// Without OPENAI_API_KEY the ask stops before any connection is made. The test server's connection
// count is the same before and after the run, and the message names the variable.
void TestCommandLine::missingKey() {
    const int before = server_->connections();
    const Run r = run(askArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("OPENAI_API_KEY"), r.err.constData());
    QCOMPARE(server_->connections(), before);
}

// A dry run with the key set must not connect, yet what it prints on standard output must be
// exactly the body that a real run then sends. The body starts with the fixed model and the preset
// prompt, standard error starts with the row count, and the key appears in neither stream.
void TestCommandLine::dryRunIsTheBodySent() {
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    const int before = server_->connections();
    const Run dry = run(askArgs() << "--dry-run", withKey);
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(server_->connections(), before);
    // The exact prefix, spacing included, pins the layout of the body, because the later
    // comparison is byte for byte.
    QVERIFY(dry.out.startsWith(
        R"({  "model": "gpt-6-sol",  "messages": [    {"role": "system", "content":"You Are )"
        R"(Accounting Auditor make conclusion of accounting Transactions." },)"));
    QVERIFY(dry.err.startsWith("Count: "));
    QVERIFY(!dry.out.contains(kKey) && !dry.err.contains(kKey));

    // The reply is queued only now, after the dry run has shown that it made no connection, so the
    // real run is the one that takes it.
    server_->enqueue(Reply::chat(QStringLiteral("Balanced.")));
    const Run real = run(askArgs(), withKey);
    QCOMPARE(real.exitCode, 0);
    const auto requests = server_->requests();
    // back() is the request this run sent; the server also keeps every request from earlier tests.
    // Equality with dry.out shows that the dry run prints the body unchanged.
    QCOMPARE(requests.back().body, dry.out);
    QJsonParseError error;
    QJsonDocument::fromJson(dry.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The key goes only into the Authorization header, as a Bearer token.
    QCOMPARE(requests.back().header("Authorization"), "Bearer " + kKey);
}

// Each row gives a status and body for the server to return, the exact standard output expected,
// and the exit code: 0 for an answer, 2 for a failure from or about the service. The answer row
// shows Arabic text and an inner line break printed as received, with one line feed added at the
// end.
void TestCommandLine::exitStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("answer") << 200
                            << QByteArray(
                                   R"({"choices":[{"message":{"content":"صافي الربح 1,200.00\nOK"}}]})")
                            << QByteArray("صافي الربح 1,200.00\nOK\n") << 0;
    // An error body sent with status 200 is still a failure: its error value is printed as JSON
    // after the prefix.
    QTest::newRow("API error") << 200 << QByteArray(R"({"error":"quota"})")
                               << QByteArray("API Error: \"quota\"\n") << 2;
    QTest::newRow("refused key")
        << 401 << QByteArray(R"({"error":{"message":"Incorrect API key"}})")
        << QByteArray("Network Status Warning (401): {\"error\":{\"message\":\"Incorrect API key\"}}\n") << 2;
    // An empty choices array is well-formed JSON that carries no answer. It is reported with the
    // fallback line and exit 2.
    QTest::newRow("fallback")
        << 200 << QByteArray(R"({"choices":[]})")
        << QByteArray("Fallback: Connection succeeded but JSON data path structure was invalid.\n") << 2;
}

// Uses the stock kind, so these rows also cover the second preset. The connecting line must appear
// on standard error whatever the outcome.
void TestCommandLine::exitStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    server_->enqueue(Reply::json(status, body));
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    const Run r = run(askArgs(QStringLiteral("Stock Transactions")), withKey);
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.err.contains("Connecting to Zelmora API..."));
}

// Exit code 3 comes only with --strict-figures and a missing figure. Without the flag, a missing
// figure leaves the exit code at 0.
void TestCommandLine::figuresLineAndStrictExit_data() {
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("allFound");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a figure not found") << false << false << 0;
    QTest::newRow("strict, a figure not found") << true << false << 3;
    QTest::newRow("strict, every figure found") << true << true << 0;
}

// Builds an answer whose one true figure comes from the program's own data. It then checks three
// things: the answer is printed unchanged, the exit code follows the strict flag, and standard
// error reports how many figures were found.
void TestCommandLine::figuresLineAndStrictExit() {
    QFETCH(bool, strict);
    QFETCH(bool, allFound);
    QFETCH(int, exitCode);
    // The debit total of the rows the program sends, from its own dry run.
    const Run dry = run(askArgs() << "--dry-run");
    QCOMPARE(dry.exitCode, 0);
    const QJsonArray messages = QJsonDocument::fromJson(dry.out).object().value("messages").toArray();
    // The last message is the user message. Its content is a string holding the rows as a JSON
    // array, so it is parsed a second time.
    const QJsonArray rows = QJsonDocument::fromJson(messages.last()["content"].toString().toUtf8()).array();
    // More than two rows makes the total a sum of several amounts rather than the value of a
    // single row.
    QVERIFY(rows.size() > 2);
    double debits = 0.0;
    for (const QJsonValue row : rows)
        debits += row["debit"].toDouble();
    // English grouping with two decimals, so 1234567.5 becomes 1,234,567.50; the answer states the
    // total in this form.
    const QString total = QLocale(QLocale::English).toString(debits, 'f', 2);

    // When figures are missing, the answer names the total, 987,654,321.09 and 18.437%. The
    // expected line counts 3 figures, so the date in the answer is not counted as one.
    const QString answer = allFound ? u"Debits came to %1."_s.arg(total)
                                    : u"Debits came to %1; the budget was 987,654,321.09 and growth 18.437% "
                                      u"on 2025-03-31."_s.arg(total);
    server_->enqueue(Reply::chat(answer));
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    const Run r = run(askArgs() << (strict ? QStringList{"--strict-figures"} : QStringList{}), withKey);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, answer.toUtf8() + '\n');
    const QByteArray line = allFound
                                ? "Figures: 1 of 1 found in the data\n"
                                : "Figures: 1 of 3 found in the data; not found: 987,654,321.09, 18.437%\n";
    // The leading line feed makes sure the figures line starts a line of its own on standard
    // error.
    QVERIFY2(r.err.contains("\n" + line), r.err.constData());
}

void TestCommandLine::figuresSeeEveryRow_data() {
    QTest::addColumn<bool>("summary");
    QTest::newRow("rows") << false;
    QTest::newRow("summary") << true;
}

// An account name ending in a backslash leaves the rows text no valid JSON; the figures are still
// checked against every row sent (or every group of the summary): the whole range's debit total is
// found, the total of the rows before that name is not.
void TestCommandLine::figuresSeeEveryRow() {
    QFETCH(bool, summary);
    const QString database = QDir(data_.path()).filePath("backslash.fdb");
    // The database is made only when absent, so the summary row reuses the one the rows row built.
    if (!QFile::exists(database)) {
        demo::Options options;
        // 3,000 ledger rows over 31 days, the days the ask below covers.
        options.ledgerRows = 3000;
        options.stockRows = 10;
        options.days = 31;
        demo::ensureDatabase(database, options);
        // Connects as SYSDBA with an empty password and the WIN1256 character set, to edit the
        // demo data directly.
        const ledger::ConnectionParams params{database, QStringLiteral("SYSDBA"), QString(),
                                              QStringLiteral("WIN1256")};
        ledger::Writer writer(params);
        // Every account whose sid leaves remainder 3 when divided by 10 gets a name ending in a
        // backslash. Its rows' account_name then ends just before a closing quote.
        writer.prepare(u"update sub set sname = ? where mod(cast(sid as integer), 10) = 3"_s)
            .execute({uR"(Petty cash\)"_s});
        writer.commit();
    }
    QStringList args{"--ask", "--kind",     "Trial Balance", "--from", "2025-01-01",
                     "--to",  "2025-01-31", "--database",    database};
    if (summary)
        args << "--summary";
    const Run dry = run(QStringList(args) << "--dry-run");
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    const QJsonArray messages = QJsonDocument::fromJson(dry.out).object().value("messages").toArray();
    QByteArray content = messages.last()["content"].toString().toUtf8();
    // The backslash is written as it stands. Together with the closing quote it reads as an
    // escaped quote, so the rows text fails to parse as JSON.
    QVERIFY(content.contains(R"(Petty cash\")"));
    // Doubling every backslash turns the stray one into an escaped backslash, so the array parses
    // and the test can add up the amounts itself.
    content.replace("\\", "\\\\"); // now JSON, to total the amounts here
    const QJsonArray rows = QJsonDocument::fromJson(content).array();
    QVERIFY(rows.size() > 2);
    double total = 0.0;
    double before = 0.0;
    bool reached = false;
    // reached turns true at the first row whose name ends in a backslash and stays true. before
    // therefore sums only the debits ahead of that row, while total sums all of them.
    for (const QJsonValue row : rows) {
        reached = reached || row["account_name"].toString().endsWith(u'\\');
        const double debit = row[summary ? "debit_total" : "debit"].toDouble();
        total += debit;
        before += reached ? 0.0 : debit;
    }
    // For the summary, the range debit total carried on the last group replaces the sum of the
    // group totals.
    if (summary)
        total = rows.last()["range_debit_total"].toDouble();
    // The renamed account must appear, and some debit must come before it; otherwise the not-found
    // figure would be 0.00 and prove nothing.
    QVERIFY(reached && before > 0.0);
    const QLocale english(QLocale::English);
    const QString answer = u"Debits came to %1; before the petty cash they were %2."_s.arg(
        english.toString(total, 'f', 2), english.toString(before, 'f', 2));
    server_->enqueue(Reply::chat(answer));
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    const Run r = run(args, withKey);
    QCOMPARE(r.exitCode, 0);
    // One of two figures is found, and the one not found is the partial total. The whole total was
    // matched against rows past the broken name, while the sum of the rows before it matches
    // nothing.
    const QByteArray line =
        "Figures: 1 of 2 found in the data; not found: " + english.toString(before, 'f', 2).toUtf8() + "\n";
    QVERIFY2(r.err.contains(line), r.err.constData());
}

// The Arabic row expects the stock preset prompt with In Arabic appended. The own-prompt row
// expects the given prompt alone, with its quotes and line break escaped for JSON and nothing
// appended, even though --language arabic is given.
void TestCommandLine::promptAndLanguage_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("system");
    QTest::newRow("stock, Arabic") << QStringList{"--language", "arabic"}
                                   << QByteArray(
                                          "You Are a Stock Manager ,make conclusion  to Director About Stock "
                                          "Transactions.In Arabic");
    QTest::newRow("own prompt") << QStringList{"--prompt", "Say \"hi\"\nthen stop", "--language", "arabic"}
                                << QByteArray(R"(Say \"hi\"\nthen stop)");
}

// The first 300 bytes of the body serve as the failure message. The body must stay valid JSON
// whatever the prompt holds.
void TestCommandLine::promptAndLanguage() {
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, system);
    const Run r = run(askArgs(QStringLiteral("Stock Transactions")) << extra << "--dry-run");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(R"({"role": "system", "content":")" + system + R"(" },)"),
             r.out.left(300).constData());
    QJsonParseError error;
    QJsonDocument::fromJson(r.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

// --kind names one of the two kinds in any letter case, and means what the exact name means: its rows,
// its preset prompt and its name in the history.
void TestCommandLine::kindInAnyLetterCase_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("system");
    // firstKey is the first field of the first row sent: id for the ledger and product_code for
    // stock, so each row shows which query ran. recorded is the kind as the history lists it.
    QTest::addColumn<QByteArray>("firstKey");
    QTest::addColumn<QByteArray>("recorded");
    const QByteArray auditor = "You Are Accounting Auditor make conclusion of accounting Transactions.";
    const QByteArray stock =
        "You Are a Stock Manager ,make conclusion  to Director About Stock Transactions.";
    QTest::newRow("as listed") << u"Trial Balance"_s << auditor << QByteArray("id")
                               << QByteArray("Trial Balance");
    QTest::newRow("lower case") << u"trial balance"_s << auditor << QByteArray("id")
                                << QByteArray("Trial Balance");
    QTest::newRow("capitals") << u"TRIAL BALANCE"_s << auditor << QByteArray("id")
                              << QByteArray("Trial Balance");
    QTest::newRow("stock in capitals")
        << u"STOCK TRANSACTIONS"_s << stock << QByteArray("product_code") << QByteArray("Stock Transactions");
    QTest::newRow("stock mixed") << u"sTOCK tRANSACTIONS"_s << stock << QByteArray("product_code")
                                 << QByteArray("Stock Transactions");
}

// A fresh data folder for each row keeps the history to this one dry run, so --history 1 lists it.
// The third tab-separated field of that line is the kind.
void TestCommandLine::kindInAnyLetterCase() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, firstKey);
    QFETCH(QByteArray, recorded);
    QTemporaryDir dataHome;
    QProcessEnvironment env;
    env.insert("XDG_DATA_HOME", dataHome.path());
    const Run r = run(askArgs(kind) << "--dry-run", env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(R"({"role": "system", "content":")" + system + R"(" },)"),
             r.out.left(300).constData());
    // The rows are a JSON string inside the body, so their quotes appear escaped. The first key
    // after the opening bracket shows which kind of rows was read.
    QVERIFY2(r.out.contains(R"({"role": "user", "content": "[{\")" + firstKey + R"(\":)"),
             r.out.left(400).constData());
    const Run listed = run({"--history", "1"}, env);
    QCOMPARE(listed.out.split('\t').value(2), recorded);
}

// Overrides only LC_ALL and leaves the rest as childEnvironment sets it.
void TestCommandLine::commaLocaleNumbers() {
    QProcessEnvironment comma;
    comma.insert("LC_ALL", "de_DE.UTF-8");
    const Run r = run(askArgs() << "--dry-run", comma);
    QCOMPARE(r.exitCode, 0);
    // Amounts are written with the user's decimal comma, as the accounting office reads them.
    QVERIFY(QRegularExpression(R"(\\"debit\\":-?\d+,\d\d,)").match(QString::fromUtf8(r.out)).hasMatch());
}

// The program is copied into a folder of its own, next to an openai.txt whose first line is the
// database path, and runs without --database. A nonzero row count shows that the database named in
// that file was read.
void TestCommandLine::settingsFileBesideTheProgram() {
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Nuvexa");
    QVERIFY(QFile::copy(NUVEXA_PATH, program));
    QFile settings(QDir(dir.path()).filePath("openai.txt"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(database_.toUtf8() + "\n");
    settings.close();
    QStringList args = askArgs();
    args.resize(args.size() - 2); // no --database
    const Run r = run(args << "--dry-run", {}, program);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.startsWith("Count: "));
    // Ruling out a count of 0 shows that rows were actually read.
    QVERIFY(!r.err.startsWith("Count: 0"));
}

// The database path is the last argument, so replacing it points the dry run at a file that does
// not exist. The run fails with exit code 1 and names that file.
void TestCommandLine::databaseFailure() {
    QStringList args = askArgs();
    args.last() = QDir(data_.path()).filePath("no-such.fdb");
    const Run r = run(args << "--dry-run");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("no-such.fdb"), r.err.constData());
}

namespace {

// The user message of a request body.
QString userContent(const QByteArray& body) {
    return QJsonDocument::fromJson(body)
        .object()["messages"]
        .toArray()
        .at(1)
        .toObject()["content"]
        .toString();
}

} // namespace

// Over the budget nothing is sent unless the user says what to send; the figures come first.
void TestCommandLine::budget_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("settings"); // the user's settings file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("sent"); // "rows", "summary" or "" for nothing
    QTest::addColumn<QByteArray>("err");
    // Within the default budget the rows are sent, and standard error carries the Tokens line.
    QTest::newRow("within the budget")
        << QStringList{} << QByteArray() << 0 << "rows" << QByteArray("\nTokens: ");
    // A command-line budget of 10,000 is below the month's rows. Nothing is sent, and the message
    // offers the summary with its approximate size.
    QTest::newRow("over the budget") << QStringList{"--max-tokens", "10000"} << QByteArray() << 1 << ""
                                     << QByteArray(
                                            "; the model takes 10,000. Nothing was sent. The per-account "
                                            "summary is ≈");
    // The budget from the settings is contextTokens less replyReserveTokens, here 12,000 - 2,000 =
    // 10,000, and the message shows that subtraction.
    QTest::newRow("over the settings' budget")
        << QStringList{} << QByteArray("[service]\ncontextTokens=12000\nreplyReserveTokens=2000\n") << 1 << ""
        << QByteArray("the model takes 10,000 (contextTokens 12,000 less replyReserveTokens 2,000)");
    // --force sends the rows despite the budget from the settings.
    QTest::newRow("forced") << QStringList{"--force"}
                            << QByteArray("[service]\ncontextTokens=12000\nreplyReserveTokens=2000\n") << 0
                            << "rows" << QByteArray("Connecting to Zelmora API...");
    QTest::newRow("the summary") << QStringList{"--summary", "--max-tokens", "10000"} << QByteArray() << 0
                                 << "summary" << QByteArray("Connecting to Zelmora API...");
    // --max-tokens for one run replaces the smaller context set in the settings.
    QTest::newRow("a larger budget for this run")
        << QStringList{"--max-tokens", "1000000"} << QByteArray("[service]\ncontextTokens=12000\n") << 0
        << "rows" << QByteArray("Connecting to Zelmora API...");
    QTest::newRow("a summary over the budget")
        << QStringList{"--summary", "--max-tokens", "100"} << QByteArray() << 1 << ""
        << QByteArray("--force to send the summary anyway");
    // The summary is offered only when it fits.
    QTest::newRow("rows and their summary over the budget")
        << QStringList{"--max-tokens", "1000"} << QByteArray() << 1 << ""
        << QByteArray(" tokens, over the budget too: --force to send the rows anyway, or --max-tokens N for "
                      "this run.");
    // The month of demo data, sent as a summary: 852 rows in 76 groups.
    QTest::newRow("the summary, sent")
        << QStringList{"--summary"} << QByteArray() << 0 << "summary"
        << QByteArray("\nSent as the summary: summary of 852 rows in 76 groups");
    QTest::newRow("--force and --max-tokens") << QStringList{"--force", "--max-tokens", "5"} << QByteArray()
                                              << 1 << "" << QByteArray("cannot be combined");
    // The command line takes digits only. 12k is refused here, though settingsNumbers shows the
    // settings file accepting a k suffix.
    QTest::newRow("no number") << QStringList{"--max-tokens", "12k"} << QByteArray() << 1 << ""
                               << QByteArray("--max-tokens: \"12k\" is not a positive whole number");
}

// Each row gets its own config folder, and the row's settings file, if any, goes where the program
// reads it under XDG_CONFIG_HOME. A reply is queued only when something should be sent, so a
// refused row leaves no reply behind for a later test.
void TestCommandLine::budget() {
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, sent);
    QFETCH(QByteArray, err);
    QTemporaryDir config;
    if (!settings.isEmpty()) {
        QVERIFY(QDir().mkpath(config.filePath("Zelmora")));
        QFile file(config.filePath("Zelmora/Zelmora AI.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_CONFIG_HOME", config.path());
    const size_t before = server_->requests().size();
    if (!sent.isEmpty())
        server_->enqueue(Reply::json(
            200,
            R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":31210,"completion_tokens":512}})"));
    const Run r = run(askArgs() << extra, env);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QVERIFY2(r.err.contains(err), r.err.constData());
    const auto requests = server_->requests();
    // Exactly one request for a row that sends and none for a refused row, counted from before the
    // run because the server is shared.
    QCOMPARE(requests.size(), before + (sent.isEmpty() ? 0 : 1));
    // What was not sent is never said to be sent, and what does not fit is never offered.
    QCOMPARE(r.err.contains("Sent as the summary:"), sent == "summary");
    if (r.err.contains("over the budget too"))
        QVERIFY2(!r.err.contains("--summary"), r.err.constData());
    // A refusal after the rows were read starts standard error with the Count and Tokens lines.
    // Usage errors are excluded because they stop before any rows are read.
    if (exitCode == 1 && !r.err.contains("cannot be combined") && !r.err.contains("whole number"))
        QVERIFY2(
            QRegularExpression(R"(^Count: \d+\nTokens: \d+\n)").match(QString::fromUtf8(r.err)).hasMatch(),
            r.err.constData());
    if (sent.isEmpty())
        return;
    QCOMPARE(r.out, QByteArray("ok\n"));
    // After the answer (a sanitizer build may print its own report after it).
    QVERIFY2(
        r.err.contains(
            "Connecting to Zelmora API...\nFigures: 0 of 0 found in the data\nUsage: 31,210 + 512 tokens\n"),
        r.err.constData());
    // The figure before sending is the body's token count.
    const QRegularExpressionMatch tokens =
        QRegularExpression(R"(\nTokens: (\d+)\n)").match(QString::fromUtf8(r.err));
    QVERIFY(tokens.hasMatch());
    // The Tokens figure must equal the tokenizer's count of the body the server received. The
    // count printed before sending is therefore the count of the body itself.
    QCOMPARE(tokens.captured(1).toLongLong(),
             static_cast<long long>(ai::countTokens(requests.back().body.toStdString())));
    const QString user = userContent(requests.back().body);
    // Rows and summary both start with an object whose first key is id; only the summary carries
    // debit_total and range_entries.
    QVERIFY(user.startsWith(R"([{"id":)"));
    QCOMPARE(user.contains(R"("debit_total":)"), sent == "summary");
    QCOMPARE(user.contains(R"("range_entries":)"), sent == "summary");
}

// The fetch limit keeps the first 100000 rows; the user is told how many the range holds, and the
// summary covers all of them.
void TestCommandLine::cutRowsAreNamed() {
    const QString database = QDir(data_.path()).filePath("big.fdb");
    demo::Options options;
    // One row more than the fetch limit, all on a single day, so a one-day range holds more rows
    // than can be sent.
    options.ledgerRows = 100001;
    options.stockRows = 10;
    options.days = 1;
    demo::ensureDatabase(database, options);
    const QStringList args{"--ask", "--kind",     "Trial Balance", "--from", "2025-01-01",
                           "--to",  "2025-01-01", "--database",    database, "--dry-run"};
    const Run rows = run(args);
    QVERIFY2(rows.exitCode == 0, rows.err.constData());
    const QRegularExpressionMatch cut =
        QRegularExpression(R"(\nRows: the first 100000 of (\d+) are sent; use --summary for all of them\n)")
            .match(QString::fromUtf8(rows.err));
    QVERIFY2(cut.hasMatch(), rows.err.constData());
    // The count printed first is the number of rows sent, not the number in the range.
    QVERIFY(rows.err.startsWith("Count: 100000\nTokens: "));
    const qint64 inRange = cut.captured(1).toLongLong();
    QVERIFY(inRange > 100000);
    // The body holds exactly 100,000 rows.
    QCOMPARE(QJsonDocument::fromJson(userContent(rows.out).toUtf8()).array().size(), 100000);

    const Run summary = run(QStringList(args) << "--summary");
    QVERIFY2(summary.exitCode == 0, summary.err.constData());
    // The summary covers every row, so it prints no Rows line about a cut.
    QVERIFY(!summary.err.contains("Rows: "));
    const QJsonArray groups = QJsonDocument::fromJson(userContent(summary.out).toUtf8()).array();
    QVERIFY(groups.size() > 1);
    // The last group's range_entries equals the number of rows in the range, taken from the cut
    // message.
    QCOMPARE(groups.last().toObject()["range_entries"].toInteger(), inRange);
}

// SIGINT and SIGTERM end a run within two seconds whatever it waits for: a database server that
// takes the connection and never answers, or a silent service.
// The body's tokens are counted in stretches while the rows are read; with names that escaping and
// the pre-tokenizer treat specially (tabs, line breaks, quotes, backslashes, Arabic letters, a no-break
// space, numbers at the ends), the count is still the whole body's.
void TestCommandLine::tokensCountedWhileReading() {
    const QString database = QDir(data_.path()).filePath("awkward.fdb");
    demo::Options options;
    options.ledgerRows = 12000;
    options.stockRows = 10;
    options.days = 31;
    demo::ensureDatabase(database, options);
    {
        const ledger::ConnectionParams params{database, QStringLiteral("SYSDBA"), QString(),
                                              QStringLiteral("WIN1256")};
        ledger::Writer writer(params);
        // Ten names. The i-th goes to every account whose sid leaves remainder i when divided by
        // 10, so each awkward name recurs throughout the rows and falls into many stretches.
        const QStringList names{u"Cash\tBox 12"_s,       u"Line\r\nTwo7"_s, uR"(C:\Petty\Cash)"_s,
                                u"صندوق النقد 5"_s,      u"x'll 9\r"_s,     u"\"Quoted\" 3"_s,
                                u"ends in digits 123"_s, u"أرقام\u00A04"_s, u"Lone\rCR 1/2 0"_s,
                                u"  spaced   8 "_s};
        auto rename = writer.prepare(u"update sub set sname = ? where mod(cast(sid as integer), 10) = ?");
        for (qsizetype i = 0; i < names.size(); ++i)
            rename.execute({names[i], qint64{i}});
        // Every row of tconvert gets a name containing a no-break space as well.
        auto type = writer.prepare(u"update tconvert set sname = ?");
        type.execute({u"Asset\u00A0 1"_s});
        writer.commit();
    }
    const Run dry = run({"--ask", "--kind", "Trial Balance", "--from", "2025-01-01", "--to", "2025-01-31",
                         "--database", database, "--dry-run"});
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    // The body must exceed 1 MiB (1,048,576 bytes); the failure message says what a smaller body
    // would leave untested.
    QVERIFY2(dry.out.size() > 1024 * 1024, "too few rows to be counted while reading");
    // The tab appears as the escape backslash-t, and the CR LF pair comes out as a single
    // backslash-n escape.
    QVERIFY(dry.out.contains(R"(Cash\tBox 12)") && dry.out.contains(R"(Line\nTwo7)"));
    QJsonParseError error;
    QJsonDocument::fromJson(dry.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QRegularExpressionMatch tokens =
        QRegularExpression(R"(\nTokens: (\d+)\n)").match(QString::fromUtf8(dry.err));
    QVERIFY2(tokens.hasMatch(), dry.err.constData());
    // The count printed during reading must equal a count made over the whole finished body.
    QCOMPARE(tokens.captured(1).toLongLong(),
             static_cast<long long>(ai::countTokens(
                 std::string_view(dry.out.constData(), static_cast<std::size_t>(dry.out.size())))));
}

// Four rows: each of the two signals, once while the database connection hangs and once while the
// service hangs.
void TestCommandLine::stopsInEveryPhase_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("silentDatabase"); // else the service is silent
    for (const int sig : {SIGINT, SIGTERM}) {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::addRow("%s while attaching", name) << sig << true;
        QTest::addRow("%s while waiting for the service", name) << sig << false;
    }
}

// Waits until the program is inside the slow phase, signals it, and measures how long it takes to
// end. In the database case the wait ends once the silent server has received bytes. In the
// service case the test server never answers, and the wait ends when the connecting line appears
// on standard error.
void TestCommandLine::stopsInEveryPhase() {
    QFETCH(int, signal);
    QFETCH(bool, silentDatabase);
    testsupport::SilentServer silent;
    QStringList args = askArgs();
    QByteArray waitFor = "Connecting to Zelmora API...";
    if (silentDatabase) {
        // A host/port:path database name aimed at the silent server, replacing the demo path at
        // the end of the arguments.
        args.last() = QStringLiteral("127.0.0.1/%1:/any.fdb").arg(silent.port());
        waitFor.clear();
    } else {
        server_->enqueue(Reply::withKind(Reply::Kind::NeverAnswer));
    }
    QProcess process;
    process.setProcessEnvironment(childEnvironment(true));
    process.start(NUVEXA_PATH, args);
    QVERIFY(process.waitForStarted());
    QByteArray err;
    // Polls every 50 ms for up to 20 seconds and keeps collecting standard error, so the
    // connecting line is seen whenever it is written.
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
            return silentDatabase ? silent.bytesReceived() > 0 : err.contains(waitFor);
        },
        20000));
    QTest::qWait(300); // well into the wait
    QElapsedTimer stopped;
    stopped.start();
    ::kill(static_cast<pid_t>(process.processId()), signal);
    // Two seconds, with room for a loaded test machine to schedule the process.
    QVERIFY2(process.waitForFinished(4000), "still running after the stop signal");
    QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended by the signal, as a shell expects
    // A stopped run prints no partial answer.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    qInfo("ended %lld ms after the signal", static_cast<long long>(stopped.elapsed()));
}

// The README's first command as a new user meets it: no display, no key, an empty home, no settings
// file. The script makes the settings file, the program makes the demo database, and the request
// that would be sent is printed.
void TestCommandLine::firstRunWithoutDisplay() {
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Nuvexa");
    QVERIFY(QFile::copy(NUVEXA_PATH, program));
    const QString home = QDir(dir.path()).filePath("home");
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment env;
    // The environment is built from nothing: PATH, HOME, a locale and NUVEXA naming the copied
    // program. There is no key, no display and no XDG folder, so the program falls back to folders
    // under HOME.
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", home);
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("NUVEXA", program);
    // The sanitizer builds' settings (the Firebird client's leak suppressions, where ThreadSanitizer
    // writes its reports) still apply.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(name, qEnvironmentVariable(name));

    // Runs the same script twice. Only the first writes the settings file and says Wrote. Both
    // must print a request body of two messages whose user content is a JSON array.
    for (const bool first : {true, false}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start("bash", {QStringLiteral(ZELMORA_SOURCE_DIR "/scripts/run.sh")});
        process.closeWriteChannel();
        // Five minutes, because the first run makes the demo database.
        QVERIFY(process.waitForFinished(300000));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, err.constData());
        QCOMPARE(err.contains("Wrote "), first);
        QVERIFY2(err.contains("\nCount: "), err.constData());
        QJsonParseError error;
        const QJsonDocument body = QJsonDocument::fromJson(out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonArray messages = body.object().value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages.at(1).toObject().value("content").toString().startsWith("["));
    }
    // With XDG_DATA_HOME unset, the demo database is found under HOME's .local/share folders.
    QVERIFY(QFile::exists(home + "/.local/share/Zelmora/Zelmora AI/demo.fdb"));
}

void TestCommandLine::firstRunsAtOnceShareTheDemoDatabase_data() {
    QTest::addColumn<bool>("askSecond");    // else both print where the demo database is
    // killedBefore leaves behind a lock file from a process that died holding it, so the runs must
    // see past a stale lock.
    QTest::addColumn<bool>("killedBefore"); // a run killed while making it left its lock behind
    QTest::newRow("two --demo-database") << false << false;
    QTest::newRow("--demo-database and an ask") << true << false;
    QTest::newRow("after a run killed while making it") << false << true;
}

// The window and a scheduled run started together on a new user's first day: one makes the demo
// database, the other waits for it, and both use the whole of it.
void TestCommandLine::firstRunsAtOnceShareTheDemoDatabase() {
    QFETCH(bool, askSecond);
    QFETCH(bool, killedBefore);
    QTemporaryDir home;
    QProcessEnvironment env = childEnvironment(true);
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    // The demo database and its lock sit side by side under XDG_DATA_HOME; the lock's name is the
    // database's with .lock added.
    const QString demoPath = home.filePath("data/Zelmora/Zelmora AI/demo.fdb");
    const QString lockPath = demoPath + ".lock";
    const QStringList wholePeriod{"--ask",      "--kind", "Trial Balance", "--from",
                                  "2020-01-01", "--to",   "2030-12-31",    "--dry-run"};

    if (killedBefore) {
        // A run killed while it held the lock. Killed here before it touches the database: a process
        // killed inside the Firebird engine can leave the engine's shared memory locked for every
        // process on the machine.
        QVERIFY(QDir().mkpath(QFileInfo(demoPath).absolutePath()));
        // The child takes the lock without waiting and kills itself at once, leaving a lock file
        // that names a dead process. If it cannot take the lock it exits with 1, and the
        // WIFSIGNALED check below fails.
        const pid_t killed = ::fork();
        if (killed == 0) {
            QLockFile lock(lockPath);
            if (lock.tryLock(0))
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(killed, &status, 0), killed);
        QVERIFY(WIFSIGNALED(status));
        // QLockFile writes its holder's details into the file, so a nonempty file shows the stale
        // lock was left behind.
        QVERIFY(QFileInfo(lockPath).size() > 0);
    }

    // Both runs start back to back, before either is waited for, so they race to make the demo
    // database.
    std::array<QProcess, 2> runs;
    for (QProcess& process : runs)
        process.setProcessEnvironment(env);
    runs[0].start(NUVEXA_PATH, {"--demo-database"});
    // The second run is either another --demo-database or a dry-run ask over the whole period
    // against the same path.
    runs[1].start(NUVEXA_PATH, askSecond ? wholePeriod + QStringList{"--database", demoPath}
                                         : QStringList{"--demo-database"});
    // Both are waited for before any check: a run killed inside the database engine would leave its
    // shared memory locked.
    for (QProcess& process : runs)
        QVERIFY(process.waitForFinished(300000));
    for (QProcess& process : runs)
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
    // --demo-database prints the database's path on standard output.
    QCOMPARE(runs[0].readAllStandardOutput().trimmed(), demoPath.toUtf8());
    if (!askSecond)
        QCOMPARE(runs[1].readAllStandardOutput().trimmed(), demoPath.toUtf8());
    // Once both runs finish, neither the lock nor a .part file may be left.
    QVERIFY(!QFileInfo::exists(lockPath));
    QVERIFY(!QFileInfo::exists(demoPath + ".part"));

    // Whole: the same rows as a demo database made alone.
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    // The shared database must give the same row count and the same body as database_, which
    // initTestCase made alone, over the wide period in wholePeriod.
    const Run shared = run(wholePeriod + QStringList{"--database", demoPath}, withKey);
    const Run alone = run(wholePeriod + QStringList{"--database", database_}, withKey);
    QVERIFY2(shared.exitCode == 0, shared.err.constData());
    const QRegularExpression count(QStringLiteral("Count: (\\d+)"));
    const QString sharedCount = count.match(QString::fromUtf8(shared.err)).captured(1);
    // More than 1,000 rows, so an empty or near-empty database fails here before the comparison.
    QVERIFY2(sharedCount.toInt() > 1000, shared.err.constData());
    QCOMPARE(sharedCount, count.match(QString::fromUtf8(alone.err)).captured(1));
    QCOMPARE(shared.out, alone.out);
}

// Each row sends standard output either to /dev/full, where every write fails for lack of space,
// or to a pipe whose reader is already gone.
void TestCommandLine::failedWriteIsAFailure_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("closedPipe"); // else a full disk (/dev/full)
    QTest::newRow("help, disk full") << QStringList{"--help"} << false;
    QTest::newRow("help, closed pipe") << QStringList{"--help"} << true;
    QTest::newRow("dry run, disk full") << (askArgs() << "--dry-run") << false;
    QTest::newRow("dry run, closed pipe") << (askArgs() << "--dry-run") << true;
    QTest::newRow("answer, disk full") << askArgs() << false;
    // The image row names a path that does not exist, and it still expects the failed-write
    // message and exit code 1 on a full disk.
    QTest::newRow("image, disk full")
        << QStringList{"--image", "/nonexistent.jpg", "--question", "q"} << false;
}

// A month-end script that redirects the answer must learn that the answer was not written.
void TestCommandLine::failedWriteIsAFailure() {
    QFETCH(QStringList, args);
    QFETCH(bool, closedPipe);
    // Clears the shared server first. A real ask gets a 300,000-character answer, more than an
    // output buffer holds, so a failed write cannot sit unnoticed in a buffer that is never
    // flushed.
    server_->reset();
    if (!args.contains("--dry-run") && args.contains("--ask"))
        server_->enqueue(Reply::chat(QString(300000, u'x')));
    QProcess process;
    process.setProcessEnvironment(childEnvironment(true));
    // A pipe whose reader is gone before the program starts writing.
    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of child processes by default. The read end is closed at once,
    // so every write to the pipe fails.
    QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);
    ::close(pipeEnds[0]);
    const int writeEnd = pipeEnds[1];
    if (closedPipe)
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    else
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(NUVEXA_PATH, args);
    const bool finished = process.waitForFinished(60000);
    ::close(writeEnd);
    QVERIFY(finished);
    const QByteArray err = process.readAllStandardError();
    // The run must end normally rather than die of SIGPIPE, with code 1 and the message on
    // standard error.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("standard output could not be written"), err.constData());
}

// On a terminal a reply cannot retitle, clear or take over the terminal; redirected, it stays exact.
void TestCommandLine::terminalSeesControlsEscaped() {
    server_->reset();
    // The answer carries a title-setting sequence ended by BEL, a clear-screen sequence, a tab, a
    // CR LF pair and the single-character C1 introducer U+009B.
    const QString answer = u"Net profit\x1b]0;owned\x07 rose\x1b[2J\tby 3%\r\nend\u009b"_s;
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);

    server_->enqueue(Reply::chat(answer));
    // Through a pipe the answer arrives unchanged, escape bytes included, with one line feed
    // added.
    const Run redirected = run(askArgs(), withKey);
    QCOMPARE(redirected.exitCode, 0);
    QCOMPARE(redirected.out, answer.toUtf8() + '\n');

    int master = -1;
    int slave = -1;
    // A pseudo-terminal pair. The program's standard output is opened on the slave by name, so the
    // program writes to a terminal.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode); // bytes as written: no CR added to line feeds
    ::tcsetattr(slave, TCSANOW, &mode);
    const QString slaveName = QString::fromLocal8Bit(::ttyname(slave));
    server_->enqueue(Reply::chat(answer));
    QProcess process;
    process.setProcessEnvironment(childEnvironment(true));
    process.setStandardOutputFile(slaveName);
    process.start(NUVEXA_PATH, askArgs());
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QByteArray shown;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(slave);
    ::close(master);
    // On the terminal, each escape, the BEL and the C1 character appear as printable backslash-x
    // escapes, while the tab and the CR LF pair pass through as layout.
    QCOMPARE(shown, (u"Net profit\\x1b]0;owned\\x07 rose\\x1b[2J\tby 3%\r\nend\\x9b\n"_s).toUtf8());
}

// Four asks go into a fresh history, one for each outcome: an answer, a service error on a stock
// summary, a dry run and an over-budget refusal. TZ fixes the offset printed in each timestamp. A
// database password and the key are set, and the history file is searched for both afterwards.
void TestCommandLine::historyAndShow() {
    QTemporaryDir dataHome;
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", dataHome.path());
    env.insert("ZELMORA_DB_PASSWORD", "ledger-secret-pw");
    env.insert("TZ", "Asia/Riyadh"); // the listing says which local time it is in

    const QString answer = u"صافي الربح 1,200.00\n\tOK"_s;
    server_->enqueue(Reply::chat(answer));
    const Run asked = run(askArgs(), env);
    QCOMPARE(asked.exitCode, 0);
    // The body of the first ask, whose hash the history must show.
    const QByteArray sent = server_->requests().back().body;
    server_->enqueue(Reply::json(200, R"({"error":"quota"})"));
    const Run refused = run(askArgs(u"Stock Transactions"_s) << "--summary", env);
    QCOMPARE(refused.exitCode, 2);
    const Run dry = run(askArgs() << "--dry-run", env);
    QCOMPARE(dry.exitCode, 0);
    const Run over = run(askArgs() << "--max-tokens"
                                   << "10",
                         env);
    QCOMPARE(over.exitCode, 1);

    const Run listed = run({"--history"}, env);
    QCOMPARE(listed.exitCode, 0);
    const QList<QByteArray> lines = listed.out.split('\n');
    QCOMPARE(lines.size(), 5); // four asks and the end of the last line
    QCOMPARE(lines.back(), QByteArray());
    // The history shows the first 16 hex digits of the SHA-256 of a body.
    const QByteArray hash = QCryptographicHash::hash(sent, QCryptographicHash::Sha256).toHex().left(16);
    const QByteArray dryHash = QCryptographicHash::hash(dry.out, QCryptographicHash::Sha256).toHex().left(16);
    struct Expected {
        QByteArray id, kind, rowsPrefix, outcome, hash;
    };
    // A default-constructed hash is null, so for row 2 only a 16-digit hash is checked. Row 4's
    // empty literal is not null, so its hash field must be empty.
    const Expected expected[] = {{"1", "Trial Balance", "", "Answer", hash},
                                 {"2", "Stock Transactions", "summary of ", "ServiceError", {}},
                                 {"3", "Trial Balance", "", "DryRun", dryHash},
                                 {"4", "Trial Balance", "", "OverBudget", ""}};
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // Eight tab-separated fields: the number, timestamp, kind, period, rows, a positive
        // number, outcome and hash.
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[0], expected[i].id);
        // The timestamp is ISO 8601 and carries the offset of the TZ set above.
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate).isValid(), fields[1]);
        QVERIFY2(fields[1].endsWith("+03:00"), fields[1]);
        QCOMPARE(fields[2], expected[i].kind);
        QCOMPARE(fields[3], QByteArray("2025-03-01..2025-03-31"));
        QVERIFY(fields[4].startsWith(expected[i].rowsPrefix));
        QVERIFY(fields[5].toLongLong() > 0);
        QCOMPARE(fields[6], expected[i].outcome);
        if (!expected[i].hash.isNull())
            QCOMPARE(fields[7], expected[i].hash);
        else
            QCOMPARE(fields[7].size(), 16);
    }

    // --history 1 lists only the newest ask, which is the last line of the full listing.
    const Run last = run({"--history", "1"}, env);
    QCOMPARE(last.out, lines[3] + '\n');
    // Any positive count: past what the history holds, it lists them all.
    for (const char* count : {"4", "1000000000", "99999999999999999999999"}) {
        const Run all = run({"--history", count}, env);
        QCOMPARE(all.exitCode, 0);
        // The last count lies beyond the 64-bit range and still lists all four asks.
        QCOMPARE(all.out, listed.out);
    }
    // Zero in any spelling, exponents, decimals and words are all refused.
    for (const char* count : {"0", "000", "1e3", "ten", "1.5"}) {
        const Run refusedCount = run({"--history", count}, env);
        QCOMPARE(refusedCount.exitCode, 1);
        QVERIFY2(refusedCount.err.contains("is not a positive whole number"), refusedCount.err.constData());
    }

    // What the ask printed, byte for byte.
    const Run shown = run({"--show", "1"}, env);
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(shown.out, asked.out);
    const Run shownError = run({"--show", "2"}, env);
    // A failed ask replays its own output too.
    QCOMPARE(shownError.out, refused.out);
    // An unknown number fails with exit code 1 and is named in the message, with nothing on
    // standard output.
    const Run missing = run({"--show", "99"}, env);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.contains("there is no ask 99 in the history"));
    QCOMPARE(missing.out, QByteArray());

    // No secret reaches the history file; the rows do not either while bodies are not kept.
    QFile file(QDir(dataHome.path()).filePath("Zelmora/Zelmora AI/history.sqlite"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // Recent SQLite writes may still sit in the -wal file beside the database, so its bytes are
    // searched too.
    const QByteArray stored = file.readAll() + [&] {
        QFile wal(file.fileName() + "-wal");
        return wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
    }();
    QVERIFY(stored.contains("Trial Balance"));
    QVERIFY(!stored.contains(kKey));
    QVERIFY(!stored.contains("ledger-secret-pw"));
    // The key "messages" would mark a stored request body; it is absent while bodies are not kept.
    QVERIFY(!stored.contains("\"messages\""));
}

// With [history] keepRequestBodies on, the history holds the body byte for byte, in a file of its
// own choosing.
void TestCommandLine::keptRequestBodyIsTheOneSent() {
    QTemporaryDir dir;
    const QString historyFile = QDir(dir.path()).filePath("elsewhere/asks.sqlite");
    QVERIFY(QDir().mkpath(QDir(dir.path()).filePath("config/Zelmora")));
    QFile ini(QDir(dir.path()).filePath("config/Zelmora/Zelmora AI.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The history file named here lies in a folder that is not made beforehand.
    ini.write("[history]\nkeepRequestBodies=true\nfile=" + historyFile.toUtf8() + "\n");
    ini.close();
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config"));
    server_->enqueue(Reply::chat(u"Balanced."_s));
    QCOMPARE(run(askArgs(), env).exitCode, 0);
    const QByteArray sent = server_->requests().back().body;
    // The history is read back directly through history::Store.
    history::Store store(historyFile);
    const std::vector<history::Entry> entries = store.list(10);
    QCOMPARE(entries.size(), size_t(1));
    const std::optional<history::Entry> entry = store.find(entries.front().id);
    QVERIFY(entry && entry->body);
    QCOMPARE(*entry->body, sent);
    // The stored hash is history::sha256Hex of the body, so it matches the bytes the server
    // received.
    QCOMPARE(entry->bodySha256, history::sha256Hex(sent));
    QCOMPARE(entry->answer, u"Balanced."_s);
}

// --show ID --figures: the figure check the ask printed, one line per figure, from the history.
void TestCommandLine::showFigures() {
    QTemporaryDir dataHome;
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", dataHome.path());
    // The answer holds 852, 12.34% and an invented 987,654,321.98, which must be among the figures
    // not found.
    server_->enqueue(Reply::chat(u"March holds 852 entries; sales rose 12.34% to 987,654,321.98."_s));
    const Run asked = run(askArgs(), env);
    QCOMPARE(asked.exitCode, 0);
    // Captures, from the ask's own line, the found count, the total and the optional list of
    // figures not found.
    const QRegularExpressionMatch line =
        QRegularExpression(u"Figures: (\\d+) of (\\d+) found in the data(?:; not found: ([^\n]*))?\n"_s)
            .match(QString::fromUtf8(asked.err));
    QVERIFY2(line.hasMatch(), asked.err.constData());

    const Run shown = run({"--show", "1", "--figures"}, env);
    QCOMPARE(shown.exitCode, 0);
    QStringList notFound;
    int found = 0;
    // Each line gives a figure, found or not found, and the data text it matched, which is empty
    // when nothing matched. The counts, and the not-found list joined by comma and space, must
    // equal the line the ask printed.
    const QStringList lines = QString::fromUtf8(shown.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), line.captured(2).toInt());
    for (const QString& l : lines) {
        const QStringList fields = l.split(u'\t');
        QCOMPARE(fields.size(), 3);
        QVERIFY2(fields[1] == u"found"_s || fields[1] == u"not found"_s, qPrintable(l));
        if (fields[1] == u"found"_s) {
            ++found;
            QVERIFY2(!fields[2].isEmpty(), qPrintable(l)); // what it matched
        } else {
            notFound << fields[0];
            QVERIFY(fields[2].isEmpty());
        }
    }
    QCOMPARE(found, line.captured(1).toInt());
    QCOMPARE(notFound.join(u", "_s), line.captured(3));
    QVERIFY2(notFound.contains(u"987,654,321.98"_s), shown.out.constData());

    // An ask with no answer to check kept no figures, and says so.
    QCOMPARE(run(askArgs() << "--dry-run", env).exitCode, 0);
    // The dry run just made is ask 2.
    const Run none = run({"--show", "2", "--figures"}, env);
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.contains("the ask 2 kept no figures"), none.err.constData());
    QCOMPARE(none.out, QByteArray());
    const Run alone = run({"--figures"}, env);
    QCOMPARE(alone.exitCode, 1);
    QVERIFY2(alone.err.contains("--figures goes with --show"), alone.err.constData());
}

// "~/..." in [history] file is the home folder; no folder named "~" appears where the program runs.
void TestCommandLine::historyFileUnderTheHomeFolder() {
    QTemporaryDir dir;
    const QString home = QDir(dir.path()).filePath("home");
    const QString cwd = QDir(dir.path()).filePath("cwd");
    // HOME and the working folder are kept apart, so a literal ~ folder would show up in cwd and
    // could not be mistaken for HOME.
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(cwd) && QDir().mkpath(cwd + "/config/Zelmora"));
    QFile ini(cwd + "/config/Zelmora/Zelmora AI.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[history]\nfile=~/books/asks.sqlite\n");
    ini.close();
    QProcessEnvironment env = childEnvironment(true);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", cwd + "/config");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(cwd);
    process.start(NUVEXA_PATH, askArgs() << "--dry-run");
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QFile::exists(home + "/books/asks.sqlite"), process.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(cwd + "/~"));
    // The history under HOME holds the one dry run.
    QCOMPARE(history::Store(home + "/books/asks.sqlite").list(10).size(), size_t(1));
}

// A number in the settings file is read as a person writes it, or the run stops naming the key,
// the value and the file: never a default in its place without a word.
void TestCommandLine::settingsNumbers_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("err"); // on standard error
    QTest::addColumn<bool>("read");      // the value was read; else the run stops before reading rows
    // The rows of March are ~31,000 tokens, over a budget of 26,000.
    const QByteArray budget = "the model takes 26,000 (contextTokens 30,000 less replyReserveTokens 4,000)";
    QTest::newRow("plain") << QByteArray("contextTokens=30000") << budget << true;
    QTest::newRow("comma groups") << QByteArray("contextTokens=30,000") << budget << true;
    QTest::newRow("space groups") << QByteArray("contextTokens=30 000") << budget << true;
    QTest::newRow("no-break space groups") << QByteArray("contextTokens=30\u00a0000") << budget << true;
    QTest::newRow("k") << QByteArray("contextTokens=30k") << budget << true;
    // 29.5k is 29,500; less a reserve of 3,500 it is again 26,000.
    QTest::newRow("decimal k")
        << QByteArray("contextTokens=29.5k\nreplyReserveTokens=3500")
        << QByteArray("the model takes 26,000 (contextTokens 29,500 less replyReserveTokens 3,500)") << true;
    // Each of these contextTokens values is refused, among them a negative number, zero, letters,
    // words after k and a group of four digits.
    for (const char* bad : {"30,00", "30.000", "-5", "abc", "30 k tokens", "0", "1,0000"})
        QTest::newRow(bad) << QByteArray("contextTokens=") + bad
                           << QByteArray("Nuvexa: The setting [service] contextTokens in ") << false;
    // A reserve equal to the context leaves nothing for the rows, and the refusal names
    // replyReserveTokens.
    QTest::newRow("a reserve of the whole context")
        << QByteArray("contextTokens=30000\nreplyReserveTokens=30000")
        << QByteArray("Nuvexa: The setting [service] replyReserveTokens in ") << false;
    // A decimal comma in a price is refused.
    QTest::newRow("a price with a comma")
        << QByteArray("inputPricePerMillion=2,50")
        << QByteArray("Nuvexa: The setting [service] inputPricePerMillion in ") << false;
}

// Every row ends in exit code 1 with no request sent. Either the setting is read and the month's
// rows exceed the budget, or the setting is refused before any rows are read, in which case
// standard error does not start with Count.
void TestCommandLine::settingsNumbers() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, err);
    QFETCH(bool, read);
    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath("Zelmora")));
    QFile file(config.filePath("Zelmora/Zelmora AI.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[service]\n" + ini + "\n");
    file.close();
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_CONFIG_HOME", config.path());
    const size_t before = server_->requests().size();
    const Run r = run(askArgs(), env);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(err), r.err.constData());
    QCOMPARE(server_->requests().size(), before);
    QCOMPARE(r.err.startsWith("Count: "), read);
    if (!read) {
        // The key, the value as written and the file, on one line.
        QVERIFY2(r.err.contains(QFile::encodeName(file.fileName())), r.err.constData());
        // The value is whatever follows the last =, for example -5 from contextTokens=-5. The
        // reserve row passes through its leaves-nothing message instead.
        QVERIFY2(r.err.contains("is \"" + ini.mid(ini.lastIndexOf('=') + 1) + '"') ||
                     r.err.contains("leaves nothing"),
                 r.err.constData());
    }
}

// XDG_DATA_HOME names a regular file, so no history folder can be made under it. The ask still
// prints its answer and exits 0, with a warning on standard error.
void TestCommandLine::historyThatCannotBeWrittenIsAWarning() {
    QTemporaryDir dir;
    const QString blocker = QDir(dir.path()).filePath("not-a-folder");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", blocker);
    server_->enqueue(Reply::chat(u"Balanced."_s));
    const Run r = run(askArgs(), env);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("Balanced.\n"));
    QVERIFY2(r.err.contains("The ask was not written to the history"), r.err.constData());
}

namespace {

// The program beside the shipped template, in a folder of its own.
QString programWithTemplate(const QTemporaryDir& dir) {
    const QString program = QDir(dir.path()).filePath("Nuvexa");
    // QFile::copy does not overwrite, so each caller passes a fresh folder. An empty result tells
    // the caller a copy failed.
    if (!QFile::copy(NUVEXA_PATH, program) ||
        !QFile::copy(ZELMORA_SOURCE_DIR "/app/report/result.fr3", QDir(dir.path()).filePath("result.fr3")))
        return {};
    return program;
}

// The report's text as a reader finds it: pdftotext for a PDF, the file itself otherwise.
QString reportText(const QString& path) {
    if (path.endsWith(".pdf")) {
        QProcess p;
        // pdftotext with -layout writes the page text to standard output, which the final -
        // selects.
        p.start("pdftotext", {"-layout", path, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QFile file(path);
    QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (path.endsWith(".rtf")) {
        // RTF writes every character past ASCII as \uN followed by its stand-in.
        static const QRegularExpression escaped(u"\\\\u(-?\\d+)\\??"_s);
        QString decoded;
        qsizetype at = 0;
        // Each match is replaced by the character it encodes, dropping the ? after it, and the
        // text between matches is copied as is. RTF writes code points above 32767 as negative
        // numbers, and the char16_t cast wraps them back, so -1488 becomes 64048.
        for (auto it = escaped.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            decoded += text.mid(at, m.capturedStart() - at) + QChar(char16_t(m.captured(1).toInt()));
            at = m.capturedEnd();
        }
        // The text after the last match is appended.
        text = decoded + text.mid(at);
    }
    return text;
}

} // namespace

// The first 64 bytes of each report must hold its format's signature.
void TestCommandLine::reportFormats_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("pdf") << u"pdf"_s << QByteArray("%PDF-");
    QTest::newRow("html") << u"html"_s << QByteArray("<!DOCTYPE html>");
    QTest::newRow("rtf") << u"rtf"_s << QByteArray("{\\rtf1");
}

// Makes a report with a fresh template folder and history, makes it again from the history, and
// compares the two.
void TestCommandLine::reportFormats() {
    QFETCH(QString, suffix);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));

    server_->enqueue(Reply::chat(u"Net income for March is 1,200.00 and the books balance."_s));
    const QString report = QDir(dir.path()).filePath("month-end." + suffix);
    const Run asked = run(askArgs() << "--report" << report, env, program);
    QCOMPARE(asked.exitCode, 0);
    // Writing a report changes nothing in standard output.
    QCOMPARE(asked.out, QByteArray("Net income for March is 1,200.00 and the books balance.\n"));
    // Any QPainter warning would mean painting went wrong.
    QVERIFY2(!asked.err.contains("QPainter"), asked.err.constData());
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(64).contains(magic));
    // The audit line names the request by the same 16-digit hash prefix the history uses.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(server_->requests().back().body, QCryptographicHash::Sha256)
            .toHex()
            .left(16));

    const QString text = reportText(report);
    QVERIFY2(text.contains(u"Net income for March is 1,200.00"_s), qPrintable(text));
    // The audit line: when, kind and period, rows, model, host and the request's hash.
    static const QRegularExpression audit(
        u"Asked \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d) · Trial Balance 2025-03-01 to "
        u"2025-03-31 · "
        "[0-9,]+ rows, full · gpt-6-sol · 127\\.0\\.0\\.1:\\d+ · request ([0-9a-f]{16})"_s);
    const QRegularExpressionMatch m = audit.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    QCOMPARE(m.captured(2), hash);
    // The figure check as the window's preview shows it: the line, and the figure not found marked.
    QVERIFY2(text.contains(u"Figures: 0 of 1 found in the data"_s), qPrintable(text));
    if (suffix == u"pdf"_s)
        QVERIFY2(text.contains(u"1,200.00†"_s), qPrintable(text));

    // The same report later, from the history.
    const QString again = QDir(dir.path()).filePath("again." + suffix);
    // --show with --report makes the report from the history alone and prints the same answer.
    const Run shown = run({"--show", "1", "--report", again}, env, program);
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(shown.out, asked.out);
    const QRegularExpressionMatch m2 = audit.match(reportText(again));
    QVERIFY(m2.hasMatch());
    QCOMPARE(m2.captured(0), m.captured(0));
    // The same marks and the same list of figures not found: the report made again is the same report.
    // The page header's print time is the only thing that may differ.
    static const QRegularExpression printedAt(u"\\b\\d{1,2} \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d\\b"_s);
    QCOMPARE(reportText(again).replace(printedAt, u"(printed)"_s),
             QString(text).replace(printedAt, u"(printed)"_s));
    QVERIFY2(text.contains(u"not found in the data sent: 1,200.00"_s), qPrintable(text));
}

void TestCommandLine::reportFailures_data() {
    // sealed re-saves the template encrypted under the password month end, and missing removes it.
    // The password column is passed as ZELMORA_TEMPLATE_PASSWORD when it is not empty.
    QTest::addColumn<QString>("templateKind"); // "shipped", "sealed", "missing"
    QTest::addColumn<QString>("password");     // ZELMORA_TEMPLATE_PASSWORD, empty for none
    QTest::addColumn<QString>("reportName");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("message");
    const QByteArray answer = R"({"choices":[{"message":{"content":"Balanced."}}]})";
    QTest::newRow("sealed, password given")
        << u"sealed"_s << u"month end"_s << u"r.pdf"_s << answer << 0 << true << QByteArray();
    QTest::newRow("sealed, no password") << u"sealed"_s << QString() << u"r.pdf"_s << answer << 1 << false
                                         << QByteArray("ZELMORA_TEMPLATE_PASSWORD");
    QTest::newRow("sealed, wrong password")
        << u"sealed"_s << u"month start"_s << u"r.pdf"_s << answer << 1 << false << QByteArray("not written");
    QTest::newRow("no template") << u"missing"_s << QString() << u"r.pdf"_s << answer << 1 << false
                                 << QByteArray("missing");
    // A report in a folder that does not exist, and one with a suffix the program cannot write,
    // are both refused, with the answer still printed.
    QTest::newRow("a folder that is not there") << u"shipped"_s << QString() << u"absent/r.pdf"_s << answer
                                                << 1 << false << QByteArray("not written");
    QTest::newRow("unknown extension") << u"shipped"_s << QString() << u"r.txt"_s << answer << 1 << false
                                       << QByteArray(".pdf, .html or .rtf");
    // The run's status stays the ask's; the report shows what the ask printed.
    QTest::newRow("service error") << u"shipped"_s << QString() << u"r.pdf"_s
                                   << QByteArray(R"({"error":"quota"})") << 2 << true << QByteArray();
}

// Prepares the template as the row says, runs an ask with --report, and checks the exit code,
// whether the report exists, and that the answer was printed either way.
void TestCommandLine::reportFailures() {
    QFETCH(QString, templateKind);
    QFETCH(QString, password);
    QFETCH(QString, reportName);
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);
    QFETCH(bool, written);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    const QString templatePath = QDir(dir.path()).filePath("result.fr3");
    if (templateKind == u"missing"_s) {
        QVERIFY(QFile::remove(templatePath));
    } else if (templateKind == u"sealed"_s) {
        output::ReportEngine engine;
        QVERIFY(engine.loadFromFile(templatePath));
        // The shipped template is loaded and written back over itself in encrypted form, under the
        // password month end.
        engine.saveEncryptedToFile(templatePath, output::TemplatePassword(u"month end"_s), {1, 64 * 1024});
    }
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));
    if (!password.isEmpty())
        env.insert("ZELMORA_TEMPLATE_PASSWORD", password);
    server_->enqueue(Reply::json(200, reply));
    const QString report = QDir(dir.path()).filePath(reportName);
    const Run r = run(askArgs() << "--report" << report, env, program);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(!r.out.isEmpty()); // the answer is printed whatever became of the report
    QCOMPARE(QFile::exists(report), written);
    // A written report holds the answer that was printed on standard output.
    if (written)
        QVERIFY(reportText(report).contains(QString::fromUtf8(r.out.trimmed())));
    QVERIFY2(r.err.contains(message), r.err.constData());
    // Both passwords in the rows contain the word month, so its absence shows that no message
    // echoes either one.
    QVERIFY(!r.err.contains("month"));
    // A painter is never begun on a file that could not be opened.
    QVERIFY2(!r.err.contains("QPainter"), r.err.constData());
}

// Each format twice: once to a new name, and once over an older report that must survive.
void TestCommandLine::reportOnAFullDisk_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("older"); // an older report stands under the name
    for (const char* suffix : {"pdf", "html", "rtf"}) {
        QTest::addRow("%s, a new name", suffix) << QString::fromLatin1(suffix) << false;
        QTest::addRow("%s, over an older report", suffix) << QString::fromLatin1(suffix) << true;
    }
}

// A report the disk cannot take whole fails the run with the reason, and nothing half-written is left
// under its name: a new name stays free, an older report stays as it was.
void TestCommandLine::reportOnAFullDisk() {
    QFETCH(QString, suffix);
    QFETCH(bool, older);
    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    testsupport::FullDisk disk(QDir(dir.path()).filePath("disk"));
    // Skips with the helper's reason when no full disk can be set up.
    if (!disk.ready())
        QSKIP(qPrintable(disk.why()));
    const QString report = disk.filePath("month-end." + suffix);
    const QByteArray before = "the report of last month\n";
    if (older) {
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    // The older report is written first, and the disk is filled after it.
    QVERIFY(disk.fill(4096));
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));
    // Larger than the room left, in every format.
    const QString answer = QStringList(1500, u"Receivables rose."_s).join(u' ');
    server_->enqueue(Reply::chat(answer));
    const Run r = run(askArgs() << "--report" << report, env, program);
    QVERIFY2(r.exitCode == 1, r.err.constData());
    QCOMPARE(r.out, answer.toUtf8() + '\n');
    // The exact reason line, with the path and the system's no-space message.
    QVERIFY2(r.err.contains("\nNuvexa: the report was not written: Cannot write " + report.toUtf8() +
                            ": No space left on device\n"),
             r.err.constData());
    // Apart from the .filler entry, the disk must hold either the older report or nothing.
    QStringList left =
        QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.removeOne(".filler");
    QCOMPARE(left, older ? QStringList{"month-end." + suffix} : QStringList{});
    if (older) {
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

void TestCommandLine::reportToWhatIsNoRegularFile_data() {
    // made names what stands under the report's name. A link-to value puts the thing at target and
    // a symbolic link at the report's name.
    QTest::addColumn<QString>("made"); // what stands under the report's name
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a named pipe") << u"fifo"_s << u"pdf"_s << 1
                                  << QByteArray("r.pdf is a named pipe, not a regular file");
    QTest::newRow("a device node") << u"device"_s << u"rtf"_s << 1
                                   << QByteArray("r.rtf is a device, not a regular file");
    QTest::newRow("a link to a device node")
        << u"link to device"_s << u"html"_s << 1
        << QByteArray("target.html, which is a device, not a regular file");
    QTest::newRow("a link to a named pipe")
        << u"link to fifo"_s << u"rtf"_s << 1
        << QByteArray("target.rtf, which is a named pipe, not a regular file");
    QTest::newRow("a folder") << u"folder"_s << u"pdf"_s << 1
                              << QByteArray("r.pdf is a folder, not a regular file");
    // A link to a regular file stays a link, and the file it leads to takes the report.
    QTest::newRow("a link to an older report") << u"link to file"_s << u"html"_s << 0 << QByteArray();
    // A dangling link: the report is made at the file the link leads to.
    QTest::newRow("a link to a report yet to be made")
        << u"link to nothing"_s << u"pdf"_s << 0 << QByteArray();
}

// A report is written only to a regular file: a device, a pipe or a folder under its name, or at the
// end of a link, is refused with the reason and left as it was, never replaced by a new file.
void TestCommandLine::reportToWhatIsNoRegularFile() {
    QFETCH(QString, made);
    QFETCH(QString, suffix);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    const QString report = QDir(dir.path()).filePath("r." + suffix);
    const QString target = QDir(dir.path()).filePath("target." + suffix); // where a link leads
    const bool link = made.startsWith(u"link to "_s);
    // mid(8) drops the eight characters of "link to ".
    const QString thing = link ? made.mid(8) : made;
    const QString at = link ? target : report;
    if (thing == u"fifo"_s) {
        QVERIFY(::mkfifo(QFile::encodeName(at).constData(), 0600) == 0);
    } else if (thing == u"device"_s) {
        // Making a device node may not be permitted; the helper's reason then skips the row.
        if (const QString why = testsupport::makeNullDevice(at); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else if (thing == u"folder"_s) {
        QVERIFY(QDir().mkdir(at));
    } else if (thing == u"file"_s) {
        QFile file(at);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the report of last month\n");
    }
    // report becomes a symbolic link to target.
    if (link)
        QVERIFY(QFile::link(target, report));
    // Snapshots of the folder and of both names' kinds before the run, to show afterwards that
    // nothing was replaced.
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const quint64 reportKind = testsupport::fileKind(report);
    const quint64 targetKind = testsupport::fileKind(target);

    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));
    server_->enqueue(Reply::chat(u"Balanced."_s));
    const Run r = run(askArgs() << "--report" << report, env, program);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QCOMPARE(r.out, QByteArray("Balanced.\n"));
    if (exitCode != 0)
        QVERIFY2(r.err.contains("Nuvexa: the report was not written: " + report.toUtf8()) &&
                     r.err.contains(message),
                 r.err.constData());
    QVERIFY2(!r.err.contains("QPainter"), r.err.constData());
    // The name is what it was, and so is what a link leads to unless it took the report.
    QCOMPARE(testsupport::fileKind(report), reportKind);
    if (exitCode == 0) {
        // Shifting off the low 32 bits leaves the part compared with S_IFREG. The target must now
        // be a regular file holding the answer.
        QCOMPARE(testsupport::fileKind(target) >> 32, quint64(S_IFREG));
        QVERIFY2(reportText(target).contains(u"Balanced."_s), qPrintable(reportText(target)));
    } else {
        QCOMPARE(testsupport::fileKind(target), targetKind);
    }
    QStringList now =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // data holds the run's history and is left out of the comparison. The only new entry allowed
    // is the target made for a dangling link.
    now.removeOne("data");
    QStringList expected = entries;
    if (made == u"link to nothing"_s)
        expected << "target." + suffix;
    expected.sort();
    QCOMPARE(now, expected);
}

namespace {

// The text of a report as LibreOffice reads it: its body, paragraphs as lines.
QString officeText(const QString& path, const QString& profile) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    const QString out = QFileInfo(path).absolutePath() + "/text";
    QProcess p;
    // A profile of its own, given as a file URL, keeps this conversion apart from the user's
    // office profile.
    QStringList args{"-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(), "--headless"};
    // HTML is opened through the Writer HTML filter, so it is read as a text document.
    if (path.endsWith(".html"))
        args << "--infilter=HTML (StarWriter)";
    p.start(soffice, args << "--convert-to"
                          << "txt:Text (encoded):UTF8"
                          << "--outdir" << out << path);
    p.waitForFinished(180000);
    // The output is the report's base name with .txt, in the text folder; an empty string means
    // the conversion failed.
    QFile text(out + '/' + QFileInfo(path).completeBaseName() + ".txt");
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

// Words longer than a line, so that the report's lines wrap inside them: after hyphens, after
// slashes, anywhere in a reference, in a link; and Arabic ones. No figures, so that nothing is marked.
QString unbrokenWords() {
    // Five paragraphs joined by line feeds, one for each way a line can wrap inside a word.
    return QStringList{
        u"See https://erp.example.com/reports/trial-balance/accounts-receivable/customer-ledger-detail"
        "?account=receivables&period=march&format=full&include=closed-and-open-items&sort=posting-date"
        "&group=customer-and-region&view=with-adjustments for the detail."_s,
        u"The cost-of-goods-sold-and-related-overhead-allocation-adjustments-for-the-quarter-ending-in-"
        "march-were-posted-by-the-regional-controllers-after-review and approved."_s,
        u"Check ledger/accounts/payable/receivable/clearing/suspense/intercompany/eliminations/"
        "consolidation/adjustments/reclassifications/accruals/deferrals/provisions today."_s,
        u"Reference REFINVQXZKWPLMNBVCXZASDFGHJKLPOIUYTREWQMNBVCXZLKJHGFDSAPOIUYTREWQZXCVBNMASDFGHJKLQWE"
        "RTYUIOPZXCVBNMASDFGHJKLQWERTYUIOPMNBVCXZLKJHGFDSA is still open."_s,
        u"راجع المبيعات/المشتريات/المرتجعات/المخزون/الذمم-المدينة/الذمم-الدائنة/المصروفات/الإيرادات/"
        "الأصول/الخصوم/حقوق-الملكية/التسويات/الاستحقاقات/المخصصات/الإهلاكات/الضرائب قبل نهاية الشهر."_s}
        .join(u'\n');
}

} // namespace

// Only HTML and RTF are checked here, through the office suite.
void TestCommandLine::reportKeepsWordsWhole_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("html") << u"html"_s;
    QTest::newRow("rtf") << u"rtf"_s;
}

// The HTML and RTF reports reflow the answer's paragraphs: a word the page's lines wrapped inside is
// joined again without a space, so the text a reader opens is the answer's, whitespace aside.
void TestCommandLine::reportKeepsWordsWhole() {
    QFETCH(QString, suffix);
    // Skipped when soffice is not on PATH.
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        QSKIP("LibreOffice is not installed (scripts/install-deps.sh --with-tests)");
    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    QProcessEnvironment env;
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));
    const QString answer = unbrokenWords();
    server_->enqueue(Reply::chat(answer));
    const QString report = QDir(dir.path()).filePath("words." + suffix);
    const Run r = run(askArgs() << "--report" << report, env, program);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The office profile lives in data_ and is shared by both rows.
    QString text = officeText(report, QDir(data_.path()).filePath("office"));
    // The UTF-8 text export may start with a byte order mark, which is removed before comparing.
    text.remove(QChar(0xFEFF));
    // simplified() folds every run of whitespace into one space on both sides, so line breaks and
    // spaces count alike. A space left inside a wrapped word still breaks the match.
    QVERIFY2(text.simplified().contains(answer.simplified()), qPrintable(text));
}

namespace {

// A unit file's command line as systemd hands it over: %h is the home folder, %% a percent sign and
// $$ a dollar sign.
QString systemdCommand(const QString& line, const QString& home) {
    QString out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
        // For example, with home /home/u, "%h/bin --tag 5%% $$HOME" becomes "/home/u/bin --tag 5%
        // $HOME". Any other % pair, and a lone % at the end, are copied as written.
        if (c == u'%' && next == u'h') {
            out += home;
            ++i;
        } else if ((c == u'%' && next == u'%') || (c == u'$' && next == u'$')) {
            out += c;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// The month-end service in docs/ runs its command as written: last month's report as text and PDF.
void TestCommandLine::monthEndService() {
    QFile unit(ZELMORA_SOURCE_DIR "/docs/zelmora-month-end.service");
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QString command;
    // Each ExecStart= line overwrites command, so the last one is used.
    for (const QString& line : QString::fromUtf8(unit.readAll()).split('\n'))
        if (line.startsWith("ExecStart="))
            command = line.mid(int(qstrlen("ExecStart=")));
    QVERIFY(!command.isEmpty());

    QTemporaryDir dir;
    const QString program = programWithTemplate(dir);
    QVERIFY(!program.isEmpty());
    // An openai.txt beside the copied program names the demo database, as
    // settingsFileBesideTheProgram shows.
    QFile settings(QDir(dir.path()).filePath("openai.txt"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(database_.toUtf8() + "\n");
    settings.close();
    const QString reports = QDir(dir.path()).filePath("Reports");
    QVERIFY(QDir().mkpath(reports));

    QProcessEnvironment env = childEnvironment(true);
    // HOME is the temporary folder, so %h expands to it. PATH puts that folder first, so the
    // copied program is found by name before any other.
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", QDir(dir.path()).filePath("data"));
    env.insert("PATH", dir.path() + ":/usr/bin:/bin");
    server_->enqueue(Reply::chat(u"Month-end conclusion: the books balance."_s));
    QProcess sh;
    sh.setProcessEnvironment(env);
    // The command runs in Reports, where the expected files are looked for.
    sh.setWorkingDirectory(reports);
    sh.start("/bin/sh", {"-c", systemdCommand(command, dir.path())});
    QVERIFY(sh.waitForFinished(60000));
    QCOMPARE(sh.exitCode(), 0);

    // Last month runs from the first day of the previous month to the day before this month's
    // first, so its length comes out right for any month.
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const QDate first = thisMonth.addMonths(-1);
    const QDate last = thisMonth.addDays(-1);
    const QString month = first.toString("yyyy-MM");
    QFile text(QDir(reports).filePath("trial-balance-" + month + ".txt"));
    QVERIFY2(text.open(QIODevice::ReadOnly), qPrintable(text.fileName()));
    QCOMPARE(text.readAll(), QByteArray("Month-end conclusion: the books balance.\n"));
    const QString pdf = reportText(QDir(reports).filePath("trial-balance-" + month + ".pdf"));
    QVERIFY2(pdf.contains(u"Month-end conclusion"_s), qPrintable(pdf));
    QVERIFY2(pdf.contains(
                 u"Trial Balance %1 to %2"_s.arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate))),
             qPrintable(pdf));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so the test process itself needs no
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
