// The headless command line, run as a separate process exactly as a script would run it.
#include "ai/tokenizer.h"
#include "demo/demo.h"
#include "tests/support/fake_database_server.h"
#include "tests/support/test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::Reply;
using testsupport::TestServer;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

const QByteArray kKey = "sk-proj-CLI-TEST-KEY-0123456789";

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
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
    void promptAndLanguage_data();
    void promptAndLanguage();
    void commaLocaleNumbers();
    void settingsFileBesideTheProgram();
    void databaseFailure();
    void budget_data();
    void budget();
    void cutRowsAreNamed();
    void stopsInEveryPhase_data();
    void stopsInEveryPhase();
    void firstRunWithoutDisplay();
    void failedWriteIsAFailure_data();
    void failedWriteIsAFailure();
    void terminalSeesControlsEscaped();

private:
    Run run(const QStringList& args, const QProcessEnvironment& extra = {},
            const QString& program = NUVEXA_PATH);
    QStringList askArgs(const QString& kind = QStringLiteral("Trial Balance")) const;
    // The program's environment: no display, the test server as the service, a key when asked for.
    [[nodiscard]] QProcessEnvironment childEnvironment(bool withKey) const;

    QTemporaryDir data_;
    QString database_;
    std::unique_ptr<TestServer> server_;
};

void TestCommandLine::initTestCase() {
    database_ = QDir(data_.path()).filePath("demo.fdb");
    demo::ensureDatabase(database_);
    server_ = std::make_unique<TestServer>();
}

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
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList TestCommandLine::askArgs(const QString& kind) const {
    // A month of the demo data, well within the default token budget.
    const QString from = QStringLiteral("2025-03-01");
    const QString to = QStringLiteral("2025-03-31");
    return {"--ask", "--kind", kind, "--from", from, "--to", to, "--database", database_};
}

void TestCommandLine::help() {
    const Run r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("--ask --kind KIND --from YYYY-MM-DD --to YYYY-MM-DD"));
    QVERIFY(r.out.contains("--dry-run"));
}

void TestCommandLine::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no kind") << QStringList{"--ask", "--from", "2025-01-01", "--to", "2025-12-31"}
                             << QByteArray("--kind");
    QTest::newRow("no from") << QStringList{"--ask", "--kind", "x", "--to", "2025-12-31"}
                             << QByteArray("--from");
    QTest::newRow("not a date") << QStringList{"--ask",      "--kind", "x",         "--from",
                                               "31/12/2025", "--to",   "2025-12-31"}
                                << QByteArray("31/12/2025");
    QTest::newRow("unknown language")
        << QStringList{"--ask", "--kind",     "x",          "--from", "2025-01-01",
                       "--to",  "2025-12-31", "--language", "french"}
        << QByteArray("--language");
    QTest::newRow("unknown option") << QStringList{"--ask", "--colour"} << QByteArray("colour");
    const QStringList range{"--kind", "x", "--from", "2025-01-01", "--to", "2025-12-31"};
    QTest::newRow("a forgotten --ask") << range << QByteArray("nothing to do");
    QTest::newRow("a word") << QStringList{"ask"} << QByteArray("unexpected argument \"ask\"");
    QTest::newRow("a value for a flag") << (QStringList{"--ask=1"} + range) << QByteArray("--ask");
    QTest::newRow("--question alone") << QStringList{"--question", "what?"} << QByteArray("nothing to do");
    QTest::newRow("trailing text after a date")
        << QStringList{"--ask", "--kind", "x", "--from", "2025-01-01x", "--to", "2025-12-31"}
        << QByteArray("2025-01-01x");
    QTest::newRow("a date and a time")
        << QStringList{"--ask", "--kind", "x", "--from", "2025-01-01", "--to", "2025-12-31T10:00"}
        << QByteArray("2025-12-31T10:00");
    QTest::newRow("from after to") << QStringList{"--ask",      "--kind", "x",         "--from",
                                                  "2025-02-01", "--to",   "2025-01-31"}
                                   << QByteArray("--from 2025-02-01 is later than --to 2025-01-31");
    QTest::newRow("--ask with --image")
        << (QStringList{"--ask", "--image", "a.jpg"} + range) << QByteArray("cannot be combined");
    QTest::newRow("an option twice") << (QStringList{"--ask", "--kind", "y"} + range)
                                     << QByteArray("--kind is given more than once");
}

void TestCommandLine::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(message), r.err.constData());
}

void TestCommandLine::missingKey() {
    const int before = server_->connections();
    const Run r = run(askArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("OPENAI_API_KEY"), r.err.constData());
    QCOMPARE(server_->connections(), before);
}

void TestCommandLine::dryRunIsTheBodySent() {
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);
    const int before = server_->connections();
    const Run dry = run(askArgs() << "--dry-run", withKey);
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(server_->connections(), before);
    QVERIFY(dry.out.startsWith(
        R"({  "model": "gpt-6-sol",  "messages": [    {"role": "system", "content":"You Are )"
        R"(Accounting Auditor make conclusion of accounting Transactions." },)"));
    QVERIFY(dry.err.startsWith("Count: "));
    QVERIFY(!dry.out.contains(kKey) && !dry.err.contains(kKey));

    server_->enqueue(Reply::chat(QStringLiteral("Balanced.")));
    const Run real = run(askArgs(), withKey);
    QCOMPARE(real.exitCode, 0);
    const auto requests = server_->requests();
    QCOMPARE(requests.back().body, dry.out);
    QJsonParseError error;
    QJsonDocument::fromJson(dry.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(requests.back().header("Authorization"), "Bearer " + kKey);
}

void TestCommandLine::exitStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("answer") << 200
                            << QByteArray(
                                   R"({"choices":[{"message":{"content":"صافي الربح 1,200.00\nOK"}}]})")
                            << QByteArray("صافي الربح 1,200.00\nOK\n") << 0;
    QTest::newRow("API error") << 200 << QByteArray(R"({"error":"quota"})")
                               << QByteArray("API Error: \"quota\"\n") << 2;
    QTest::newRow("refused key")
        << 401 << QByteArray(R"({"error":{"message":"Incorrect API key"}})")
        << QByteArray("Network Status Warning (401): {\"error\":{\"message\":\"Incorrect API key\"}}\n") << 2;
    QTest::newRow("fallback")
        << 200 << QByteArray(R"({"choices":[]})")
        << QByteArray("Fallback: Connection succeeded but JSON data path structure was invalid.\n") << 2;
}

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

void TestCommandLine::figuresLineAndStrictExit_data() {
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("allFound");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a figure not found") << false << false << 0;
    QTest::newRow("strict, a figure not found") << true << false << 3;
    QTest::newRow("strict, every figure found") << true << true << 0;
}

void TestCommandLine::figuresLineAndStrictExit() {
    QFETCH(bool, strict);
    QFETCH(bool, allFound);
    QFETCH(int, exitCode);
    // The debit total of the rows the program sends, from its own dry run.
    const Run dry = run(askArgs() << "--dry-run");
    QCOMPARE(dry.exitCode, 0);
    const QJsonArray messages = QJsonDocument::fromJson(dry.out).object().value("messages").toArray();
    const QJsonArray rows = QJsonDocument::fromJson(messages.last()["content"].toString().toUtf8()).array();
    QVERIFY(rows.size() > 2);
    double debits = 0.0;
    for (const QJsonValue row : rows)
        debits += row["debit"].toDouble();
    const QString total = QLocale(QLocale::English).toString(debits, 'f', 2);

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
    QVERIFY2(r.err.contains("\n" + line), r.err.constData());
}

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

void TestCommandLine::commaLocaleNumbers() {
    QProcessEnvironment comma;
    comma.insert("LC_ALL", "de_DE.UTF-8");
    const Run r = run(askArgs() << "--dry-run", comma);
    QCOMPARE(r.exitCode, 0);
    // Amounts are written with the user's decimal comma, as the accounting office reads them.
    QVERIFY(QRegularExpression(R"(\\"debit\\":-?\d+,\d\d,)").match(QString::fromUtf8(r.out)).hasMatch());
}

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
    QVERIFY(!r.err.startsWith("Count: 0"));
}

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
    QTest::newRow("within the budget")
        << QStringList{} << QByteArray() << 0 << "rows" << QByteArray("\nTokens: ");
    QTest::newRow("over the budget") << QStringList{"--max-tokens", "10000"} << QByteArray() << 1 << ""
                                     << QByteArray(
                                            "; the model takes 10,000. Nothing was sent. The per-account "
                                            "summary is ≈");
    QTest::newRow("over the settings' budget")
        << QStringList{} << QByteArray("[service]\ncontextTokens=12000\nreplyReserveTokens=2000\n") << 1 << ""
        << QByteArray("the model takes 10,000 (contextTokens 12,000 less replyReserveTokens 2,000)");
    QTest::newRow("forced") << QStringList{"--force"}
                            << QByteArray("[service]\ncontextTokens=12000\nreplyReserveTokens=2000\n") << 0
                            << "rows" << QByteArray("Connecting to Zelmora API...");
    QTest::newRow("the summary") << QStringList{"--summary", "--max-tokens", "10000"} << QByteArray() << 0
                                 << "summary" << QByteArray("Connecting to Zelmora API...");
    QTest::newRow("a larger budget for this run")
        << QStringList{"--max-tokens", "1000000"} << QByteArray("[service]\ncontextTokens=12000\n") << 0
        << "rows" << QByteArray("Connecting to Zelmora API...");
    QTest::newRow("a summary over the budget")
        << QStringList{"--summary", "--max-tokens", "100"} << QByteArray() << 1 << ""
        << QByteArray("--force to send the summary anyway");
    QTest::newRow("--force and --max-tokens") << QStringList{"--force", "--max-tokens", "5"} << QByteArray()
                                              << 1 << "" << QByteArray("cannot be combined");
    QTest::newRow("no number") << QStringList{"--max-tokens", "12k"} << QByteArray() << 1 << ""
                               << QByteArray("--max-tokens: \"12k\" is not a positive whole number");
}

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
    QCOMPARE(requests.size(), before + (sent.isEmpty() ? 0 : 1));
    if (exitCode == 1 && !r.err.contains("cannot be combined") && !r.err.contains("whole number"))
        QVERIFY2(
            QRegularExpression(R"(^Count: \d+\nTokens: \d+\n)").match(QString::fromUtf8(r.err)).hasMatch(),
            r.err.constData());
    if (sent.isEmpty())
        return;
    QCOMPARE(r.out, QByteArray("ok\n"));
    QVERIFY2(r.err.endsWith("Usage: 31,210 + 512 tokens\n"), r.err.constData());
    // The figure before sending is the body's token count.
    const QRegularExpressionMatch tokens =
        QRegularExpression(R"(\nTokens: (\d+)\n)").match(QString::fromUtf8(r.err));
    QVERIFY(tokens.hasMatch());
    QCOMPARE(tokens.captured(1).toLongLong(),
             static_cast<long long>(ai::countTokens(requests.back().body.toStdString())));
    const QString user = userContent(requests.back().body);
    QVERIFY(user.startsWith(R"([{"id":)"));
    QCOMPARE(user.contains(R"("debit_total":)"), sent == "summary");
    QCOMPARE(user.contains(R"("range_entries":)"), sent == "summary");
}

// The fetch limit keeps the first 100000 rows; the user is told how many the range holds, and the
// summary covers all of them.
void TestCommandLine::cutRowsAreNamed() {
    const QString database = QDir(data_.path()).filePath("big.fdb");
    demo::Options options;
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
    QVERIFY(rows.err.startsWith("Count: 100000\nTokens: "));
    const qint64 inRange = cut.captured(1).toLongLong();
    QVERIFY(inRange > 100000);
    QCOMPARE(QJsonDocument::fromJson(userContent(rows.out).toUtf8()).array().size(), 100000);

    const Run summary = run(QStringList(args) << "--summary");
    QVERIFY2(summary.exitCode == 0, summary.err.constData());
    QVERIFY(!summary.err.contains("Rows: "));
    const QJsonArray groups = QJsonDocument::fromJson(userContent(summary.out).toUtf8()).array();
    QVERIFY(groups.size() > 1);
    QCOMPARE(groups.last().toObject()["range_entries"].toInteger(), inRange);
}

// SIGINT and SIGTERM end a run within two seconds whatever it waits for: a database server that
// takes the connection and never answers, or a silent service.
void TestCommandLine::stopsInEveryPhase_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("silentDatabase"); // else the service is silent
    for (const int sig : {SIGINT, SIGTERM}) {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::addRow("%s while attaching", name) << sig << true;
        QTest::addRow("%s while waiting for the service", name) << sig << false;
    }
}

void TestCommandLine::stopsInEveryPhase() {
    QFETCH(int, signal);
    QFETCH(bool, silentDatabase);
    testsupport::SilentServer silent;
    QStringList args = askArgs();
    QByteArray waitFor = "Connecting to Zelmora API...";
    if (silentDatabase) {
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
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", home);
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("NUVEXA", program);
    // The sanitizer build's settings (the Firebird client's leak suppressions) still apply.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(name, qEnvironmentVariable(name));

    for (const bool first : {true, false}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start("bash", {QStringLiteral(ZELMORA_SOURCE_DIR "/scripts/run.sh")});
        process.closeWriteChannel();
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
    QVERIFY(QFile::exists(home + "/.local/share/Zelmora/Zelmora AI/demo.fdb"));
}

void TestCommandLine::failedWriteIsAFailure_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("closedPipe"); // else a full disk (/dev/full)
    QTest::newRow("help, disk full") << QStringList{"--help"} << false;
    QTest::newRow("help, closed pipe") << QStringList{"--help"} << true;
    QTest::newRow("dry run, disk full") << (askArgs() << "--dry-run") << false;
    QTest::newRow("dry run, closed pipe") << (askArgs() << "--dry-run") << true;
    QTest::newRow("answer, disk full") << askArgs() << false;
    QTest::newRow("image, disk full")
        << QStringList{"--image", "/nonexistent.jpg", "--question", "q"} << false;
}

// A month-end script that redirects the answer must learn that the answer was not written.
void TestCommandLine::failedWriteIsAFailure() {
    QFETCH(QStringList, args);
    QFETCH(bool, closedPipe);
    server_->reset();
    if (!args.contains("--dry-run") && args.contains("--ask"))
        server_->enqueue(Reply::chat(QString(300000, u'x')));
    QProcess process;
    process.setProcessEnvironment(childEnvironment(true));
    // A pipe whose reader is gone before the program starts writing.
    int pipeEnds[2] = {-1, -1};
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
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("standard output could not be written"), err.constData());
}

// On a terminal a reply cannot retitle, clear or take over the terminal; redirected, it stays exact.
void TestCommandLine::terminalSeesControlsEscaped() {
    server_->reset();
    const QString answer = u"Net profit\x1b]0;owned\x07 rose\x1b[2J\tby 3%\r\nend\u009b"_s;
    QProcessEnvironment withKey;
    withKey.insert("OPENAI_API_KEY", kKey);

    server_->enqueue(Reply::chat(answer));
    const Run redirected = run(askArgs(), withKey);
    QCOMPARE(redirected.exitCode, 0);
    QCOMPARE(redirected.out, answer.toUtf8() + '\n');

    int master = -1;
    int slave = -1;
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
    QCOMPARE(shown, (u"Net profit\\x1b]0;owned\\x07 rose\\x1b[2J\tby 3%\r\nend\\x9b\n"_s).toUtf8());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
