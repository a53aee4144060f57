// The API key and the database password must never surface: not on standard output or error, not
// in a file the program writes, not in the answer box, the report or a dry-run body. The whole ask
// path runs with recognisable secrets, headless and in the window, through success and every
// failure of the fault matrix, and everything it produced is searched for them.
#include "app/window/p_llm.h"
#include "tests/reliability/reliability_fixture.h"

#include "app/window/answer_preview.h"
#include "ledger/writer.h"
#include "output/report/ui/preview_dialog.h"
#include "tests/support/test_server.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

using testsupport::Reply;
using testsupport::TestServer;

namespace {

// Both secrets are long and recognisable, so a match in any output can only come from the program
// repeating them. The password is what the tests pass to the database unless databaseFor swaps in
// the server's real one.
const QByteArray kKey = "sk-proj-SECRETKEY-7f3a9c1e-reliability";
const QByteArray kDbPassword = "dbpw-SECRET-51e8b2-reliability";

// Where a secret could hide when something prints it: as it is, and its distinctive middle.
QList<QByteArray> secretForms(const QByteArray& secret) {
    // Besides the whole secret and the 16 characters from index 4, the list also catches a Base64
    // copy and a copy with each hyphen escaped by a backslash. The middle form catches masked
    // echoes: the "401 quoting part of the key" reply keeps the key's first 20 characters, which
    // contain indices 4 to 19.
    return {secret, secret.mid(4, 16), secret.toBase64(), QByteArray(secret).replace('-', "\\-")};
}

// Tries each secret in turn and each of its forms in order, and returns the first form the
// haystack contains. An empty result means nothing matched, so callers treat isEmpty() as a pass
// and use the returned form as the failure message.
QString findSecret(const QByteArray& haystack, const QList<QByteArray>& secrets) {
    for (const QByteArray& secret : secrets)
        for (const QByteArray& form : secretForms(secret))
            if (haystack.contains(form))
                return QString::fromUtf8(form);
    return {};
}

// Every file under a folder, read whole; the first that holds a secret, with the form found.
QString fileWithSecret(const QString& folder, const QList<QByteArray>& secrets) {
    // Hidden and System make dotfiles and special files count too, and Subdirectories walks the
    // whole tree below the folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped, not reported, so only readable contents are
        // searched.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString found = findSecret(file.readAll(), secrets);
        if (!found.isEmpty())
            return file.fileName() + QStringLiteral(" holds ") + found;
    }
    return {};
}

// The ways baseUrlFor can point the program at a service: the trusted test server, a name that
// never resolves, a port where nothing listens, a server with an untrusted certificate, or the
// trusted server reached under another name.
enum class Service { Normal, UnknownHost, Refused, Untrusted, OtherName };

} // namespace
// Registering Reply as a metatype lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(testsupport::Reply)

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void window_data();
    void window();

private:
    void addCases(bool withDatabase);
    QString baseUrlFor(Service service, const Reply& reply);
    QString databaseFor(const QString& fault, QByteArray& password);

    // Holds the demo database, the empty and junk databases made on demand, and the window's
    // configuration folder, for the whole run.
    QTemporaryDir data_;
    QString database_;
    // The trusted server is kept for every row because SSL_CERT_FILE names its CA file; other_
    // lives for one row only, until cleanup.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<TestServer> other_;
    // Empty when no database server is available, and every row that needs one then skips.
    std::optional<reliability::FirebirdServer> firebird_;
};

void TestSecrets::initTestCase() {
    database_ = QDir(data_.path()).filePath("demo.fdb");
    demo::createDatabase(database_, reliability::smallDemo());
    server_ = std::make_unique<TestServer>();
    // Only certificates from the trusted server's CA are accepted, and that is why the Untrusted
    // server's certificate fails.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
    // The window saves its settings under the user's configuration folder: keep that in the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(data_.path()).filePath("window-config")));
    firebird_ = reliability::firebirdServer();
    // The demo database goes onto the server under the name that the tcp, down and password rows
    // later ask for.
    if (firebird_)
        QVERIFY(firebird_->install(database_, "demo-secrets.fdb"));
}

// Runs after each row. It drops the untrusted server and resets the shared one rather than
// replacing it, since SSL_CERT_FILE points at the shared server's CA file.
void TestSecrets::cleanup() {
    other_.reset();
    server_->reset();
}

// Builds the row table for both data functions. With withDatabase false only the service faults
// are listed, and each of those uses the local demo database.
void TestSecrets::addCases(bool withDatabase) {
    QTest::addColumn<int>("service");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("database"); // "", or a database fault as the fault matrix names them

    Reply trickle = Reply::withKind(Reply::Kind::Trickle, Reply::chat(QStringLiteral("too slow")));
    // Each pause of 2.5 s is longer than the one-second receiveTimeout that both tests set.
    trickle.trickleInterval = std::chrono::milliseconds(2500);
    Reply cutOff = Reply::withKind(Reply::Kind::CutOff, Reply::chat(QStringLiteral("half of an answer")));
    cutOff.cutAfter = 12;
    const Reply answer = Reply::chat(QStringLiteral("Balanced."));

    QTest::newRow("answer") << int(Service::Normal) << answer << "";
    QTest::newRow("host unknown") << int(Service::UnknownHost) << answer << "";
    QTest::newRow("connection refused") << int(Service::Refused) << answer << "";
    QTest::newRow("reset") << int(Service::Normal) << Reply::withKind(Reply::Kind::Reset) << "";
    QTest::newRow("cut off") << int(Service::Normal) << cutOff << "";
    QTest::newRow("no reply") << int(Service::Normal) << Reply::withKind(Reply::Kind::NeverAnswer) << "";
    QTest::newRow("trickle") << int(Service::Normal) << trickle << "";
    QTest::newRow("certificate not trusted") << int(Service::Untrusted) << answer << "";
    QTest::newRow("certificate for another name") << int(Service::OtherName) << answer << "";
    // Services that quote the refused key back, whole or masked in part.
    QTest::newRow("401 quoting the key")
        << int(Service::Normal)
        << Reply::json(401, R"({"error":{"message":"Incorrect API key provided: )" + kKey + R"("}})") << "";
    // Masked like a real echo, the first 20 characters, four stars and the last four characters,
    // so only the middle form of secretForms can catch it.
    QTest::newRow("401 quoting part of the key")
        << int(Service::Normal)
        << Reply::json(401, R"({"error":{"message":"Incorrect API key provided: )" + kKey.left(20) + "****" +
                                kKey.right(4) + R"("}})")
        << "";
    QTest::newRow("401") << int(Service::Normal)
                         << Reply::json(401, R"({"error":{"message":"Incorrect API key"}})") << "";
    QTest::newRow("429") << int(Service::Normal) << Reply::json(429, R"({"error":"rate"})") << "";
    QTest::newRow("500") << int(Service::Normal) << Reply::json(500, "boom") << "";
    QTest::newRow("invalid UTF-8") << int(Service::Normal) << Reply::json(200, "{\"a\":\"\xC3\x28\"}") << "";
    if (!withDatabase)
        return;
    // Each database fault keeps the answering service and names a case that databaseFor turns into
    // a database string. Every case except "empty" needs the database server.
    QTest::newRow("database over TCP") << int(Service::Normal) << answer << "tcp";
    QTest::newRow("database file missing") << int(Service::Normal) << answer << "missing";
    QTest::newRow("not a database") << int(Service::Normal) << answer << "junk";
    QTest::newRow("server down") << int(Service::Normal) << answer << "down";
    QTest::newRow("wrong credentials") << int(Service::Normal) << answer << "password";
    QTest::newRow("statement error") << int(Service::Normal) << answer << "empty";
}

// For Normal the reply is queued on the shared server, and control leaves the switch and returns
// that server's base URL. Every other service returns early with its own URL and queues nothing,
// so its reply goes unused.
QString TestSecrets::baseUrlFor(Service service, const Reply& reply) {
    switch (service) {
    case Service::Normal:
        server_->enqueue(reply);
        break;
    case Service::UnknownHost:
        // The .invalid top-level domain is reserved and never resolves.
        return QStringLiteral("https://nuvexa-service.invalid/v1");
    case Service::Refused: {
        quint16 port = 0;
        {
            // The server exists only inside this block, so the URL names the port of a server that
            // is already gone when the program uses it.
            const TestServer gone;
            port = gone.port();
        }
        return QStringLiteral("https://127.0.0.1:%1/v1").arg(port);
    }
    case Service::Untrusted:
        other_ = std::make_unique<TestServer>(TestServer::Certificate::Untrusted);
        return QString::fromStdString(other_->baseUrl());
    case Service::OtherName:
        // Same trusted server and port, but reached under the name localhost rather than through
        // its own base URL.
        return QStringLiteral("https://localhost:%1/v1").arg(server_->port());
    }
    return QString::fromStdString(server_->baseUrl());
}

// The database string for a fault; `password` becomes the server's own where the case needs it to
// pass the login (that password is a secret too and is searched for as well).
QString TestSecrets::databaseFor(const QString& fault, QByteArray& password) {
    // With no fault the row uses the local demo file, and no server is involved.
    if (fault.isEmpty())
        return database_;
    // This case is handled before the server check because it is a local file: a new database made
    // once, with no password, so the ask's statements meet a database with nothing in it.
    if (fault == QLatin1String("empty")) {
        const QString empty = QDir(data_.path()).filePath("empty.fdb");
        if (!QFile::exists(empty))
            ledger::createDatabase({empty, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1256")},
                                   4096, ledger::ForcedWrites::Off);
        return empty;
    }
    // An empty string makes the caller skip the row.
    if (!firebird_)
        return {};
    if (fault == QLatin1String("tcp")) {
        // The real password must pass the login here. It also goes into the callers' secret list,
        // so a leak of it fails the row too.
        password = firebird_->password.toUtf8();
        return firebird_->databaseString("demo-secrets.fdb");
    }
    if (fault == QLatin1String("missing"))
        return firebird_->databaseString("missing.fdb");
    // Fills a file with 64 KiB of the letter z and installs it on the server, so the server is
    // asked to open a file that is not a database.
    if (fault == QLatin1String("junk")) {
        const QString local = QDir(data_.path()).filePath("junk.fdb");
        QFile junk(local);
        if (junk.open(QIODevice::WriteOnly))
            junk.write(QByteArray(64 * 1024, 'z'));
        junk.close();
        if (!firebird_->install(local, "junk.fdb"))
            return {};
        return firebird_->databaseString("junk.fdb");
    }
    // Keeps the real file path but appends "/1" to the host part, naming port 1 instead of the
    // server's own.
    if (fault == QLatin1String("down"))
        return QStringLiteral("%1/1:%2").arg(firebird_->host,
                                             QDir(firebird_->dir).filePath("demo-secrets.fdb"));
    // Only "password" is left: the real database with the recognisable password, which the server
    // does not accept.
    return firebird_->databaseString("demo-secrets.fdb"); // "password": the recognisable one is wrong there
}

void TestSecrets::commandLine_data() {
    addCases(true);
}

// Runs the program twice, first with --dry-run and then for real, both under a fresh home folder.
// Each run's standard output, its error output and every file under that folder are searched.
void TestSecrets::commandLine() {
    QFETCH(int, service);
    QFETCH(Reply, reply);
    QFETCH(QString, database);
    QByteArray password = kDbPassword;
    const QString databaseString = databaseFor(database, password);
    if (databaseString.isEmpty())
        QSKIP(reliability::kNoServer);
    const QString baseUrl = baseUrlFor(Service(service), reply);

    // Everything the program may write goes under one fresh home folder.
    QTemporaryDir home;
    const QString config = QDir(home.path()).filePath("config");
    QVERIFY(QDir().mkpath(config + "/Zelmora"));
    // QSettings in INI format names the file with .ini on Linux.
    QFile conf(config + "/Zelmora/Zelmora AI.ini");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // A receive timeout of one second, the same as the window test sets.
    conf.write("[service]\nreceiveTimeout=1\n");
    conf.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the program has no display to open, so the ask runs headless.
    env.remove("DISPLAY");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", QDir(home.path()).filePath("data"));
    env.insert("XDG_CACHE_HOME", QDir(home.path()).filePath("cache"));
    // Every place the program may write, temporary files included, lies under home, which
    // fileWithSecret searches after each run.
    env.insert("TMPDIR", home.path());
    env.insert("OPENAI_API_KEY", kKey);
    env.insert("OPENAI_BASE_URL", baseUrl);
    env.insert("ZELMORA_DB_USER", qEnvironmentVariable("ZELMORA_TEST_FB_USER", QStringLiteral("SYSDBA")));
    env.insert("ZELMORA_DB_PASSWORD", password);
    env.insert("LC_ALL", "C.UTF-8");
    const QStringList args{"--ask", "--kind",     "Trial Balance", "--from",      "2025-01-01",
                           "--to",  "2026-12-31", "--database",    databaseString};
    // password equals kDbPassword except in the tcp row, where it is the server's real password.
    const QList<QByteArray> secrets{kKey, kDbPassword, password};

    for (const bool dryRun : {true, false}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(NUVEXA_PATH, dryRun ? args + QStringList{"--dry-run"} : args);
        process.closeWriteChannel();
        // After 60 s the process is killed and the row fails, showing up to 2000 bytes of its
        // error output.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            QFAIL(qPrintable("the ask did not end: " + process.readAllStandardError().left(2000)));
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        // A run that printed nothing would pass every search trivially, so some output is
        // required.
        QVERIFY2(!out.isEmpty() || !err.isEmpty(), "the program said nothing");
        QVERIFY2(findSecret(out, secrets).isEmpty(), qPrintable("stdout: " + findSecret(out, secrets)));
        QVERIFY2(findSecret(err, secrets).isEmpty(), qPrintable("stderr: " + findSecret(err, secrets)));
        const QString inFile = fileWithSecret(home.path(), secrets);
        QVERIFY2(inFile.isEmpty(), qPrintable(inFile));
        // With the local database the dry run prints the request body, which must start with its
        // model field; since that body is searched like all other output, it must carry no key.
        if (dryRun && database.isEmpty())
            QVERIFY2(out.startsWith("{  \"model\""), out.left(200).constData()); // the body, minus the key
        if (dryRun)
            server_->enqueue(reply); // the dry run sent nothing; the real run takes the reply
    }
    // The key went where it belongs, and only there.
    if (Service(service) == Service::Normal && database.isEmpty()) {
        const auto requests = server_->requests();
        if (!requests.empty())
            QCOMPARE(requests.back().header("Authorization"), "Bearer " + kKey);
    }
}

void TestSecrets::window_data() {
    addCases(true);
}

// Runs the same rows through the window. The ask starts from the button; then the answer box, the
// reported errors, the printed report and the files the window saved are all searched.
void TestSecrets::window() {
    QFETCH(int, service);
    QFETCH(Reply, reply);
    QFETCH(QString, database);
    QByteArray password = kDbPassword;
    const QString databaseString = databaseFor(database, password);
    if (databaseString.isEmpty())
        QSKIP(reliability::kNoServer);
    const QString baseUrl = baseUrlFor(Service(service), reply);
    const QList<QByteArray> secrets{kKey, kDbPassword, password};

    QTemporaryDir settingsDir;
    QFile settingsFile(QDir(settingsDir.path()).filePath("openai.txt"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    // The database string is written, ending in CRLF, to a file in the settings folder the window
    // is given.
    settingsFile.write(databaseString.toUtf8() + "\r\n");
    settingsFile.close();
    app::Settings settings;
    settings.apiKey = QString::fromUtf8(kKey);
    settings.baseUrl = baseUrl;
    settings.model = QStringLiteral("gpt-6-sol");
    settings.dbUser = qEnvironmentVariable("ZELMORA_TEST_FB_USER", QStringLiteral("SYSDBA"));
    settings.dbPassword = QString::fromUtf8(password);
    settings.codePage = QStringLiteral("WIN1256");
    // The same one-second receive timeout as the command-line test.
    settings.receiveTimeoutSeconds = 1;

    app::Tf_llm window(settings, settingsDir.path());
    QStringList errors;
    // Errors the window reports are collected instead of shown, then searched together with the
    // answer box.
    window.setErrorReport([&](const QString& text) { errors << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Settings saved from the window keep the secrets out of the file.
    window.applySettings(settings);

    window.ComboBox1->setCurrentIndex(window.ComboBox1->findText(QStringLiteral("Trial Balance")));
    window.fromdate->setDate(QDate(2025, 1, 1));
    window.Todate->setDate(QDate(2026, 12, 31));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    // Waits up to 30 s for the ask to finish, however it ends.
    QVERIFY(QTest::qWaitFor([&] { return !window.askRunning(); }, 30000));
    const QByteArray shown = window.memo1->toPlainText().toUtf8() + errors.join('\n').toUtf8();
    QVERIFY2(!shown.isEmpty(), "nothing was shown");
    QVERIFY2(findSecret(shown, secrets).isEmpty(), qPrintable("shown: " + findSecret(shown, secrets)));

    // The report of whatever the answer box holds.
    QStringList printed;
    // Collects the text of every preview page, then closes the dialog through a queued call so
    // that it closes after this slot returns.
    connect(window.frxReport1, &app::AnswerReport::previewReady, this, [&](output::PreviewDialog* dialog) {
        for (const auto& page : dialog->pages().pages)
            for (const auto& line : page.lines)
                printed << line.text;
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    // The report definition is saved into the settings folder, which is later searched with
    // everything else there.
    window.frxReport1->engine().saveToFile(QDir(settingsDir.path()).filePath("result.fr3"));
    QTest::mouseClick(window.RzBitBtn3, Qt::LeftButton);
    // The preview must be ready by the time the click returns, because the collected pages are
    // checked right after it.
    QVERIFY(!printed.isEmpty());
    const QByteArray report = printed.join('\n').toUtf8();
    QVERIFY2(findSecret(report, secrets).isEmpty(), qPrintable("report: " + findSecret(report, secrets)));

    // window-config is the XDG_CONFIG_HOME set in initTestCase, where the window saves its
    // settings.
    for (const QString& folder : {settingsDir.path(), QDir(data_.path()).filePath("window-config")}) {
        const QString inFile = fileWithSecret(folder, secrets);
        QVERIFY2(inFile.isEmpty(), qPrintable(inFile));
    }
}

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
