// Faults the program meets in the field, each driven through the real window: the answer box or
// the error report must say what went wrong within a bounded time, and the window must stay
// usable afterwards (Ask AI enabled again, the presets still answer, a following ask works).
#include "app/window/p_llm.h"
#include "tests/reliability/reliability_fixture.h"

#include "app/window/answer_preview.h"
#include "output/speech/audio_sink.h"
#include "ledger/connection.h"
#include "ledger/writer.h"
#include "output/report/ui/preview_dialog.h"
#include "output/speech/speaker.h"
#include "output/report/template_crypto.h"
#include "tests/support/fake_database_server.h"
#include "tests/support/test_server.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <optional>

using testsupport::Reply;
using testsupport::TestServer;

namespace {

// Kept as an int in the data table and cast back with Service(service) in serviceFaults, so new
// enumerators need only a case in that switch.
enum class Service {
    Normal,      // the trusted test server
    UnknownHost, // a name that never resolves
    Refused,     // a loopback port nobody listens on
    Untrusted,   // a server whose certificate comes from another CA
    OtherName,   // the trusted certificate, reached under a name it was not made for
};

} // namespace
// QTest::addColumn<Reply> and QFETCH(Reply, ...) need Reply registered with Qt's meta-type system,
// and this macro has to stand outside any namespace.
Q_DECLARE_METATYPE(testsupport::Reply)
namespace {

// The date range every ask sets; ask() parses both ends with Qt::ISODate, so they must stay in
// yyyy-MM-dd form.
const QString kFrom = QStringLiteral("2025-01-01");
const QString kTo = QStringLiteral("2026-12-31");

} // namespace

// Each test function drives one window made by openWindow, and cleanup tears it down after every
// function or data row; data_, database_ and server_ last for the whole run.
class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void serviceFaults_data();
    void serviceFaults();
    void databaseFaults_data();
    void databaseFaults();
    void connectionLostBetweenTwoAsks();
    void windowFaults_data();
    void windowFaults();

private:
    void openWindow(const QString& database, const QString& baseUrl, int receiveTimeoutSeconds = 120,
                    const QString& dbPassword = QStringLiteral("embedded-ignores-it"));
    void ask();
    void expectUsable();

    // Holds demo.fdb and the other local files (junk.fdb, empty.fdb) until the run ends, so
    // empty.fdb is made only once.
    QTemporaryDir data_;
    QString database_;
    std::unique_ptr<TestServer> server_;
    // Set only for the Untrusted row; a member rather than a local so that server outlives the
    // ask.
    std::unique_ptr<TestServer> other_;
    // Replaced by each openWindow call, which drops the previous folder with its settings and
    // template files.
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<app::Tf_llm> window_;
    // Filled by the window's error-report hook instead of a message box; openWindow empties it,
    // and the database and window rows count its entries.
    QStringList errors_;
};

// The demo database is built once and shared by every row that uses database_.
void TestFaultMatrix::initTestCase() {
    database_ = QDir(data_.path()).filePath("demo.fdb");
    demo::createDatabase(database_, reliability::smallDemo());
    server_ = std::make_unique<TestServer>();
    // Must follow the server's creation, since caFile() comes from it, and must come before any
    // window opens, so that the program's TLS checks accept the test server's certificate.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
}

void TestFaultMatrix::cleanup() {
    // The window goes first so it drops its links to the servers before they stop; other_ is
    // destroyed, while server_ is only reset and stays up for the next row.
    window_.reset();
    other_.reset();
    server_->reset();
}

void TestFaultMatrix::openWindow(const QString& database, const QString& baseUrl, int receiveTimeoutSeconds,
                                 const QString& dbPassword) {
    // The database string reaches the window only through openai.txt in this folder (Settings gets
    // no database field here), written with a CRLF ending.
    settingsDir_ = std::make_unique<QTemporaryDir>();
    QFile settingsFile(QDir(settingsDir_->path()).filePath("openai.txt"));
    // A failing QVERIFY inside this helper returns only from openWindow; the test is marked
    // failed, but the caller carries on.
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(database.toUtf8() + "\r\n");
    settingsFile.close();

    app::Settings settings;
    settings.apiKey = QStringLiteral("sk-fault-matrix-key");
    settings.baseUrl = baseUrl;
    settings.model = QStringLiteral("gpt-6-sol");
    // Same variable and default as firebirdServer() uses, so rows against the real server log in
    // as its user.
    settings.dbUser = qEnvironmentVariable("ZELMORA_TEST_FB_USER", QStringLiteral("SYSDBA"));
    settings.dbPassword = dbPassword;
    settings.codePage = QStringLiteral("WIN1256");
    settings.receiveTimeoutSeconds = receiveTimeoutSeconds;
    window_ = std::make_unique<app::Tf_llm>(settings, settingsDir_->path());
    errors_.clear();
    // Reports are collected so tests can check their count and wording instead of dismissing a
    // dialog.
    window_->setErrorReport([this](const QString& text) { errors_ << text; });
    window_->show();
    // Clicks sent before the window is exposed could be lost.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestFaultMatrix::ask() {
    // Picks the preset by its text; if findText returned -1 the selection would be cleared
    // instead.
    window_->ComboBox1->setCurrentIndex(window_->ComboBox1->findText(QStringLiteral("Trial Balance")));
    window_->fromdate->setDate(QDate::fromString(kFrom, Qt::ISODate));
    window_->Todate->setDate(QDate::fromString(kTo, Qt::ISODate));
    // Only starts the ask; callers then poll askRunning() or errors_ to learn when it has ended.
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
}

// Usable: nothing pending, Ask AI enabled, the presets fill the prompt box.
void TestFaultMatrix::expectUsable() {
    QVERIFY(!window_->askRunning());
    QVERIFY(window_->Button1->isEnabled());
    // Choosing a preset must rewrite Edit1, so the check reads the text back rather than trusting
    // the combo.
    window_->ComboBox1->setCurrentIndex(0);
    QVERIFY2(window_->Edit1->toPlainText().startsWith("You Are Accounting Auditor"),
             qPrintable(window_->Edit1->toPlainText()));
    // The language choice must change the end of the prompt, a second preset path besides the
    // combo.
    QTest::mouseClick(window_->rbarabic, Qt::LeftButton);
    QVERIFY(window_->Edit1->toPlainText().endsWith("In arabic"));
}

void TestFaultMatrix::serviceFaults_data() {
    QTest::addColumn<int>("service");
    QTest::addColumn<Reply>("reply");
    // Receive time-out in seconds passed to openWindow; 1 for the rows that wait out a time-out,
    // 120 otherwise.
    QTest::addColumn<int>("receiveTimeout");
    QTest::addColumn<QString>("answerStart");
    QTest::addColumn<QString>("mentions"); // what makes the message clear, any case

    // Prefix for transport faults; HTTP error rows start with "Network Status Warning (code): "
    // instead.
    const QString failed = QStringLiteral("API Execution Failed:\n");
    Reply trickle = Reply::withKind(Reply::Kind::Trickle, Reply::chat(QStringLiteral("too slow")));
    // Each 2.5 s pause is longer than the 1 s receive time-out of its row, so the ask must end by
    // time-out while the server is still sending.
    trickle.trickleInterval = std::chrono::milliseconds(2500);
    Reply cutOff = Reply::withKind(Reply::Kind::CutOff, Reply::chat(QStringLiteral("half of an answer")));
    // The reply ends early, so this row expects the same wording as a reset connection.
    cutOff.cutAfter = 12;
    // 50 MB of padding beside a short answer: the whole reply is read and parsed.
    QByteArray big = R"({"choices":[{"message":{"content":"Large reply read."}}],"padding":")";
    // 50 × 1024 × 1024 = 52,428,800 padding bytes inside a JSON string.
    big.append(50 * 1024 * 1024, 'x');
    // Closing the string and the object keeps the JSON valid, so the content parses and becomes
    // the whole answer.
    big.append("\"}");

    // Only the Normal service enqueues its reply; for the other rows Reply::chat("x") just fills
    // the column.
    QTest::newRow("host unknown") << int(Service::UnknownHost) << Reply::chat("x") << 120 << failed
                                  << "resolve";
    QTest::newRow("connection refused")
        << int(Service::Refused) << Reply::chat("x") << 120 << failed << "could not connect";
    QTest::newRow("reset before the reply") << int(Service::Normal) << Reply::withKind(Reply::Kind::Reset)
                                            << 120 << failed << "before the whole reply arrived";
    QTest::newRow("reply cut off") << int(Service::Normal) << cutOff << 120 << failed
                                   << "before the whole reply arrived";
    // The 1 s receive time-out of this row shows up in the expected "timed out after 1 s".
    QTest::newRow("reply never comes") << int(Service::Normal) << Reply::withKind(Reply::Kind::NeverAnswer)
                                       << 1 << failed << "timed out after 1 s";
    QTest::newRow("trickle slower than the time-out")
        << int(Service::Normal) << trickle << 1 << failed << "timed out after 1 s";
    // Both certificate rows expect "TLS": this one talks to a second server, the next one reaches
    // server_ under another host name.
    QTest::newRow("certificate not trusted")
        << int(Service::Untrusted) << Reply::chat("x") << 120 << failed << "TLS";
    QTest::newRow("certificate for another name")
        << int(Service::OtherName) << Reply::chat("x") << 120 << failed << "TLS";
    // For HTTP errors the answer names the status and carries the message from the error JSON.
    QTest::newRow("401") << int(Service::Normal)
                         << Reply::json(401, R"({"error":{"message":"Incorrect API key"}})") << 120
                         << "Network Status Warning (401): "
                         << "Incorrect API key";
    QTest::newRow("429") << int(Service::Normal)
                         << Reply::json(429, R"({"error":{"message":"Rate limit reached"}})") << 120
                         << "Network Status Warning (429): "
                         << "Rate limit";
    // The body here is plain text, not JSON, and is still expected verbatim in the answer.
    QTest::newRow("500") << int(Service::Normal) << Reply::json(500, "Internal Server Error") << 120
                         << "Network Status Warning (500): "
                         << "Internal Server Error";
    QTest::newRow("50 MB reply") << int(Service::Normal) << Reply::json(200, big) << 120
                                 << "Large reply read."
                                 << "Large reply read.";
    // Two bytes that are not valid UTF-8, so decoding the reply fails before any content is found.
    QTest::newRow("invalid UTF-8") << int(Service::Normal) << Reply::json(200, "{\"choices\":\"\xC3\x28\"}")
                                   << 120 << failed << "UTF-8";
}

void TestFaultMatrix::serviceFaults() {
    QFETCH(int, service);
    QFETCH(Reply, reply);
    QFETCH(int, receiveTimeout);
    QFETCH(QString, answerStart);
    QFETCH(QString, mentions);

    // Every case starts from the trusted server; the switch replaces the URL for the fault rows.
    QString baseUrl = QString::fromStdString(server_->baseUrl());
    switch (Service(service)) {
    case Service::Normal:
        server_->enqueue(reply);
        break;
    case Service::UnknownHost:
        baseUrl = QStringLiteral("https://nuvexa-service.invalid/v1");
        break;
    case Service::Refused: {
        quint16 port = 0;
        {
            // Building and destroying a server inside this scope gives a port that is free by the
            // time the URL is used.
            const TestServer gone;
            port = gone.port();
        }
        baseUrl = QStringLiteral("https://127.0.0.1:%1/v1").arg(port);
        break;
    }
    case Service::Untrusted:
        // other_ rather than a local, so this server is still listening when the ask is made.
        other_ = std::make_unique<TestServer>(TestServer::Certificate::Untrusted);
        baseUrl = QString::fromStdString(other_->baseUrl());
        break;
    case Service::OtherName:
        // Same port and certificate as server_; only the host name differs from the Normal case.
        baseUrl = QStringLiteral("https://localhost:%1/v1").arg(server_->port());
        break;
    }
    // The URL has to be ready first, since settings are fixed when the window is built and later
    // changes go through applySettings.
    openWindow(database_, baseUrl, receiveTimeout);

    ask();
    // The ask runs in the background, so it must still be pending right after the click.
    QVERIFY(window_->askRunning());
    // Bounded: the slowest case waits out a one-second time-out; nothing may hang.
    QVERIFY2(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000), "the ask did not end");
    const QString answer = window_->memo1->toPlainText();
    QVERIFY2(answer.startsWith(answerStart), qPrintable(answer.left(300)));
    QVERIFY2(answer.contains(mentions, Qt::CaseInsensitive), qPrintable(answer.left(300)));
    // Service faults go to the answer box; none may also reach the error report.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    expectUsable();

    // The next ask, against a service that answers, goes through.
    window_->applySettings([&] {
        app::Settings s = window_->settings();
        s.baseUrl = QString::fromStdString(server_->baseUrl());
        s.receiveTimeoutSeconds = 120;
        return s;
    }());
    // Queued before the click, so the reply is waiting when the request arrives.
    server_->enqueue(Reply::chat(QStringLiteral("Balanced after all.")));
    ask();
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000));
    // Exact match: the earlier error text must be fully replaced, not appended to.
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("Balanced after all."));
}

void TestFaultMatrix::databaseFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("file missing") << "missing"
                                  << "missing.fdb";
    QTest::newRow("not a database") << "junk"
                                    << "junk.fdb";
    QTest::newRow("server down") << "down"
                                 << "127.0.0.1";
    // The final else in databaseFaults handles this key, so any key not listed there would end up
    // as a wrong-password row.
    QTest::newRow("wrong credentials") << "password"
                                       << "password";
    QTest::newRow("statement error") << "empty"
                                     << "Table unknown";
    // The 2 s comes from dbConnectTimeoutSeconds, set only for this row.
    QTest::newRow("server takes the connection and never answers")
        << "silent"
        << "timed out after 2 s";
}

void TestFaultMatrix::databaseFaults() {
    QFETCH(QString, fault);
    QFETCH(QString, mentions);
    QString database;
    QString password = QStringLiteral("embedded-ignores-it");
    // Lives until the end of the function so the silent server keeps accepting connections while
    // the ask waits.
    std::optional<testsupport::SilentServer> silent;
    if (fault == QLatin1String("silent")) {
        silent.emplace();
        // Same "host/port:path" form as databaseString; the path is never reached because the
        // server never answers.
        database = QStringLiteral("127.0.0.1/%1:/ledger.fdb").arg(silent->port());
    } else if (fault == QLatin1String("empty")) {
        // A database without the ledger's tables: the statement itself fails.
        database = QDir(data_.path()).filePath("empty.fdb");
        // data_ outlives the rows, so the file made on the first run is reused.
        if (!QFile::exists(database))
            ledger::createDatabase({database, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1256")},
                                   4096, ledger::ForcedWrites::Off);
    } else {
        // Every remaining key needs a real Firebird server; without its variables the row is
        // skipped, not failed.
        const auto server = reliability::firebirdServer();
        if (!server)
            QSKIP(reliability::kNoServer);
        password = server->password;
        if (fault == QLatin1String("missing")) {
            database = server->databaseString("missing.fdb");
        } else if (fault == QLatin1String("junk")) {
            const QString local = QDir(data_.path()).filePath("junk.fdb");
            QFile junk(local);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            // 64 KiB of 'z' bytes: a file the server can open but cannot read as a database.
            junk.write(QByteArray(64 * 1024, 'z'));
            junk.close();
            // Copied into the server's folder because the server, not this process, must open it.
            QVERIFY(server->install(local, "junk.fdb"));
            database = server->databaseString("junk.fdb");
        } else if (fault == QLatin1String("down")) {
            // A port on the loopback where no server listens stands for a server that is down.
            quint16 port = 0;
            {
                const TestServer gone;
                port = gone.port();
            }
            // The real server's host and folder with the freed port, so only the port is wrong.
            database = QStringLiteral("%1/%2:%3")
                           .arg(server->host)
                           .arg(port)
                           .arg(QDir(server->dir).filePath("demo.fdb"));
        } else {
            // A real database under its own name, opened with a wrong password, so only the
            // credentials fail.
            QVERIFY(server->install(database_, "demo-password.fdb"));
            database = server->databaseString("demo-password.fdb");
            password = QStringLiteral("not-the-password");
        }
    }
    openWindow(database, QString::fromStdString(server_->baseUrl()), 120, password);
    if (silent) {
        app::Settings settings = window_->settings();
        settings.apiKey.clear(); // kept as it is
        // Matches the "timed out after 2 s" expected for this row.
        settings.dbConnectTimeoutSeconds = 2;
        window_->applySettings(settings);
    }
    // Marker text, so the test can check that a failed database step leaves the previous answer in
    // place.
    window_->memoSetText(QStringLiteral("the previous answer"));

    // Unchanged afterwards only if the ask stopped before any request reached the chat service.
    const int connectionsBefore = server_->connections();
    ask();
    // A database fault ends in the error report, so the wait is on errors_ rather than
    // askRunning().
    QVERIFY(QTest::qWaitFor([this] { return !errors_.isEmpty(); }, 30000));
    // One report per failed ask, never a duplicate.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.first().contains(mentions, Qt::CaseInsensitive), qPrintable(errors_.first()));
    // Even the wrong-password row must not echo the password it used.
    QVERIFY2(!errors_.first().contains(QLatin1String("not-the-password")), qPrintable(errors_.first()));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("the previous answer"));
    QCOMPARE(server_->connections(), connectionsBefore); // nothing was sent
    expectUsable();
}

void TestFaultMatrix::connectionLostBetweenTwoAsks() {
    const auto server = reliability::firebirdServer();
    if (!server)
        QSKIP(reliability::kNoServer);
    // A separate file name, so this test does not share attachments with the other installed
    // copies.
    QVERIFY(server->install(database_, "demo-lost.fdb"));
    const QString database = server->databaseString("demo-lost.fdb");
    openWindow(database, QString::fromStdString(server_->baseUrl()), 120, server->password);

    server_->enqueue(Reply::chat(QStringLiteral("first answer")));
    ask();
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("first answer"));

    // The administrator ends every other attachment to the database, as a server restart would.
    {
        // A separate attachment with the server's own credentials; current_connection keeps this
        // one alive while every other attachment, the window's among them, is deleted.
        ledger::Writer admin({database, server->user, server->password, QStringLiteral("WIN1256")});
        admin.execute(u"delete from mon$attachments where mon$attachment_id <> current_connection");
        // Committed inside the scope, so admin detaches before the next ask starts.
        admin.commit();
    }

    // The next ask attaches again by itself and answers.
    server_->enqueue(Reply::chat(QStringLiteral("second answer")));
    ask();
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000));
    // The reattach must happen without any report to the user.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("second answer"));
    expectUsable();
    // A third ask shows the restored connection keeps working past the first retry.
    server_->enqueue(Reply::chat(QStringLiteral("third answer")));
    ask();
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("third answer"));
}

void TestFaultMatrix::windowFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("no audio device") << "audio";
    QTest::newRow("template unreadable") << "unreadable";
    QTest::newRow("template malformed") << "malformed";
    QTest::newRow("template sealed under another password") << "sealed";
}

void TestFaultMatrix::windowFaults() {
    QFETCH(QString, fault);
    // Default receive time-out and password; the database is the local demo file.
    openWindow(database_, QString::fromStdString(server_->baseUrl()));
    // The text to speak or report; the end of the test checks it survived the fault.
    window_->memoSetText(QStringLiteral("Profit rose."));
    // Every template fault is planted at result.fr3 in the window's settings folder.
    const QString templatePath = QDir(settingsDir_->path()).filePath("result.fr3");

    if (fault == QLatin1String("audio")) {
        window_->setSpeaker(
            new output::Speaker([] { return output::makeDeviceSink(QStringLiteral("no-such-device")); }));
        QTest::mouseClick(window_->RzBitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return !errors_.isEmpty(); }, 10000));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.first().startsWith("No audio output device"), qPrintable(errors_.first()));
        // After the failure the button must be back to "Play", ready for another try.
        QCOMPARE(window_->RzBitBtn1->text(), QStringLiteral("Play"));
    } else {
        if (fault == QLatin1String("unreadable")) {
            // A folder at that path makes the template impossible to read as a file.
            QVERIFY(QDir().mkdir(templatePath)); // a folder where the file should be
        } else if (fault == QLatin1String("sealed")) {
            // Sealed with the right password under the lowest KDF limits, which keeps the key
            // derivation short for a test.
            window_->frxReport1->engine().saveEncryptedToFile(
                templatePath, output::TemplatePassword(u"the-right-password"), output::KdfLimits::minimum());
            // Clearing the engine forces the template to be read back from the sealed file.
            window_->frxReport1->engine().clear();
            window_->frxReport1->setPasswordPrompt(
                [](const QString&) { return std::optional(output::TemplatePassword(u"another-password")); });
        } else {
            QFile broken(templatePath);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            // XML cut off inside an open text element, with band and report never closed.
            broken.write("<?xml version=\"1.0\"?><report version=\"1\"><band kind=\"master-data\"><text>");
            broken.close();
        }
        int previews = 0;
        QStringList faults;
        // Fault lists go into faults instead of a dialog, so each branch can count them.
        window_->frxReport1->setErrorBox([&](QWidget*, const QStringList& lines) { faults << lines; });
        connect(window_->frxReport1, &app::AnswerReport::previewReady, this,
                [&](output::PreviewDialog* dialog) {
                    ++previews;
                    // Queued, so reject runs once the dialog's own event loop is going, not before
                    // it is shown.
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                });
        // The report command; previews and faults record what it did.
        QTest::mouseClick(window_->RzBitBtn3, Qt::LeftButton);
        if (fault == QLatin1String("sealed")) {
            // The user typed a password, so the user is told it did not open the template.
            QCOMPARE(previews, 0);
            QCOMPARE(faults.size(), 1);
            QVERIFY2(faults.first().contains("password", Qt::CaseInsensitive), qPrintable(faults.first()));
            QVERIFY(!faults.first().contains("another-password") &&
                    !faults.first().contains("the-right-password"));
            // A failed unseal must leave no partial template in the engine.
            QVERIFY(window_->frxReport1->engine().reportTemplate().isEmpty());
        } else if (fault == QLatin1String("unreadable")) {
            // The command shows no message for a template it cannot read; no preview opens and the
            // report is left cleared, ready for the next try.
            QCOMPARE(previews, 0);
            QVERIFY(faults.isEmpty());
            QVERIFY(window_->frxReport1->engine().reportTemplate().isEmpty());
        } else {
            // A template with faults inside opens with what could be read, the faults listed.
            QCOMPARE(previews, 1);
            // The list must name at least one line, pointing the user to where the template broke.
            QVERIFY2(!faults.isEmpty() && faults.join('\n').contains("line", Qt::CaseInsensitive),
                     qPrintable(faults.join('\n')));
        }
        QVERIFY(errors_.isEmpty());
        // Whatever the outcome, the report's table must be closed afterwards.
        QVERIFY(!window_->frxReport1->table().isOpen());
        QVERIFY(window_->RzBitBtn3->isEnabled());
    }
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("Profit rose."));
    expectUsable();

    // A fresh ask after the fault must still reach the service and answer.
    server_->enqueue(Reply::chat(QStringLiteral("still answering")));
    ask();
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 30000));
    QCOMPARE(window_->memo1->toPlainText(), QStringLiteral("still answering"));
}

// QTEST_MAIN supplies main() and the application object the window needs; the .moc include is
// required because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
