// The image question from a picture held in the ledger database, through the window, and from
// the command line; the local HTTPS server stands in for the service.
#include "app/ask/image_question.h"
#include "app/history/history.h"
#include "app/window/p_llm.h"
#include "ledger/query.h"
#include "ledger/writer.h"
#include "tests/support/test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using testsupport::Reply;
using testsupport::TestServer;

using namespace Qt::StringLiterals;

namespace {

// The start of a JPEG file: enough for the signature check and the Base64 body.
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");
// Bytes that do not start like kJpeg; every row using them expects the refusal that the picture is
// not a valid JPEG, both from the ledger field and from the command line.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
// The reply's output starts with a reasoning item that has no content; the expected answer is the
// output_text inside the later message item, so the reader must pass over entries that are not
// messages.
const QByteArray kAnswer = R"({"output":[{"type":"reasoning","summary":[]},{"type":"message","content":[)"
                           R"({"type":"output_text","text":"No fracture; the invoice scan is legible."}]}]})";

// What the child process left: exitCode stays -1 unless the process exited normally, and out holds
// only standard output.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

} // namespace

// Exercises the image question three ways: FetchXRayImage on a window given a ledger BLOB field,
// the built program run with --image and --question, and the same program's --dry-run body. The
// server's connection count shows when nothing was sent.
class TestImageQuestion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Each test function and data row starts with an empty reply queue, so a reply a row never
    // used cannot answer the next row.
    void init() { server_->reset(); }
    void pictureFromTheLedger_data();
    void pictureFromTheLedger();
    void commandLine_data();
    void commandLine();
    void commandLineDryRunIsTheBody();
    void refusesWhatIsNoPicture_data();
    void refusesWhatIsNoPicture();

private:
    Run run(const QStringList& args, bool withKey);

    // Shared by every test: it holds the scan files, the scans database, the FIFO, big.jpg and the
    // config and data folders given to the child process, so history entries from earlier rows
    // stay in the store.
    QTemporaryDir dir_;
    std::unique_ptr<TestServer> server_;
};

void TestImageQuestion::initTestCase() {
    server_ = std::make_unique<TestServer>();
    // Written once for the whole test case; the command-line tests pass these files to the child
    // process by path.
    for (const auto& [name, bytes] : {std::pair{"scan.jpg", kJpeg}, std::pair{"scan.png", kPng}}) {
        QFile file(QDir(dir_.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
}

// Each row number is an id inserted below, so each row checks one kind of BLOB content and the
// message FetchXRayImage returns for it.
void TestImageQuestion::pictureFromTheLedger_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a JPEG") << 0 << "No fracture; the invoice scan is legible.";
    QTest::newRow("null") << 1 << "Error: X-ray BLOB field is NULL.";
    QTest::newRow("empty") << 2 << "Error: X-ray BLOB is empty.";
    QTest::newRow("a PNG") << 3 << "Error: BLOB does not contain a valid JPEG image.";
}

void TestImageQuestion::pictureFromTheLedger() {
    QFETCH(int, row);
    QFETCH(QString, expected);
    ledger::ConnectionParams params;
    params.database = QDir(dir_.path()).filePath("scans.fdb");
    params.user = QStringLiteral("SYSDBA");
    // The database is created and filled only on the first row; later rows reuse the file in dir_,
    // so all four ids exist for every row.
    if (!QFile::exists(params.database)) {
        ledger::createDatabase(params);
        ledger::Writer writer(params);
        writer.execute(u"create table scans (id integer, picture blob sub_type 0)");
        writer.commit();
        auto insert = writer.prepare(u"insert into scans values (?, ?)");
        insert.execute({qint64(0), kJpeg});
        // std::monostate stores SQL NULL for id 1, while id 2 gets a zero-length BLOB, so "NULL"
        // and "empty" are told apart.
        insert.execute({qint64(1), std::monostate{}});
        insert.execute({qint64(2), QByteArray("")});
        insert.execute({qint64(3), kPng});
        writer.commit();
    }
    ledger::Connection connection(params);
    // The id comes from the row, so exactly one record is selected; PICTURE is declared as a Blob,
    // and field(1) is what LedgerImageField wraps.
    ledger::Query query(connection, QStringLiteral("select id, picture from scans where id = %1").arg(row),
                        {{QStringLiteral("ID"), ledger::FieldKind::Integer, 0},
                         {QStringLiteral("PICTURE"), ledger::FieldKind::Blob, 0}});
    query.open();
    QCOMPARE(query.rowCount(), 1);

    // Makes HTTPS requests to the local server verify against its certificate authority.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
    app::Settings settings;
    settings.baseUrl = QString::fromStdString(server_->baseUrl());
    settings.model = QStringLiteral("gpt-6-sol");
    app::Tf_llm window(settings, dir_.path());
    window.FormShow();
    // One reply is queued per row; only the JPEG row's answer comes from it, and an unused reply
    // is dropped by init before the next row.
    server_->enqueue(Reply::json(200, kAnswer));
    const app::LedgerImageField picture(query.field(1));
    // The key carries surrounding spaces and a newline yet works for the JPEG row, so it is
    // trimmed. A key of only whitespace is reported as empty, and a null field pointer has its own
    // message.
    QCOMPARE(window.FetchXRayImage(QStringLiteral(" sk-test \n"), &picture, QStringLiteral("What is shown?")),
             expected);
    QCOMPARE(window.FetchXRayImage(QStringLiteral(" \n"), &picture, QString()),
             QStringLiteral("Error: OpenAI API key is empty."));
    QCOMPARE(window.FetchXRayImage(QStringLiteral("sk-test"), nullptr, QString()),
             QStringLiteral("Error: Image BLOB field is not assigned."));
}

// Runs the built program in a controlled environment. DISPLAY is removed, the key is present only
// with withKey, config and data go inside dir_ where commandLine reads history, and the service
// URL and CA point at the test server. A run still going after 60 seconds is killed.
Run TestImageQuestion::run(const QStringList& args, bool withKey) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    // Removed before the optional insert so a key already in the environment cannot turn the
    // no-key row into a sent request.
    env.remove("OPENAI_API_KEY");
    if (withKey)
        env.insert("OPENAI_API_KEY", "sk-image-test");
    env.insert("XDG_CONFIG_HOME", QDir(dir_.path()).filePath("config"));
    env.insert("XDG_DATA_HOME", QDir(dir_.path()).filePath("data"));
    env.insert("OPENAI_BASE_URL", QString::fromStdString(server_->baseUrl()));
    env.insert("SSL_CERT_FILE", QString::fromStdString(server_->caFile()));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(NUVEXA_PATH, args);
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

void TestImageQuestion::commandLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");    // as the history names it
    QTest::addColumn<QByteArray>("picture"); // whose hash the history keeps; none when it was not read
    QTest::newRow("answer") << "scan.jpg" << true << 200 << kAnswer
                            << QByteArray("No fracture; the invoice scan is legible.\n") << 0 << "Answer"
                            << kJpeg;
    // A non-success status prints the status code, its reason text and the raw body, with CR LF
    // separators and one closing newline, and exits 2.
    QTest::newRow("not found") << "scan.jpg" << true << 404 << QByteArray(R"({"error":"no model"})")
                               << QByteArray(
                                      "HTTP Status: 404\r\nStatus Text: Not Found\r\n\r\nOpenAI Response:\r\n"
                                      R"({"error":"no model"})"
                                      "\n")
                               << 2 << "HttpStatus" << kJpeg;
    // Without a key the file is never read, so no picture hash is kept. The PNG row reads the file
    // and keeps its hash even though nothing is sent.
    QTest::newRow("no key") << "scan.jpg" << false << 200 << kAnswer
                            << QByteArray("Error: OpenAI API key is empty.\n") << 2 << "NotSent"
                            << QByteArray();
    QTest::newRow("a PNG") << "scan.png" << true << 200 << kAnswer
                           << QByteArray("Error: BLOB does not contain a valid JPEG image.\n") << 2
                           << "NotSent" << kPng;
    // A 200 reply with no output_text counts as Fallback, not Answer, and still exits 2.
    QTest::newRow("no answer in the reply")
        << "scan.jpg" << true << 200 << QByteArray(R"({"output":[]})")
        << QByteArray("Error: output_text not found.\n") << 2 << "Fallback" << kJpeg;
}

void TestImageQuestion::commandLine() {
    QFETCH(QString, file);
    QFETCH(bool, withKey);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    server_->enqueue(Reply::json(status, reply));
    QFETCH(QString, outcome);
    QFETCH(QByteArray, picture);
    const Run r = run({"--image", QDir(dir_.path()).filePath(file), "--question", "What is shown?"}, withKey);
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);

    // Recorded like every other ask: the question and the picture's hash, never the picture.
    history::Store store(QDir(dir_.path()).filePath("data/Zelmora/Zelmora AI/history.sqlite"));
    // Entries from earlier rows stay in the store; the single entry that list(1) returns is
    // checked as this run's.
    const std::vector<history::Entry> last = store.list(1);
    QCOMPARE(last.size(), size_t(1));
    const history::Entry e = *store.find(last.front().id);
    QCOMPARE(e.kind, app::ReportKind::ImageQuestion);
    QCOMPARE(app::reportKindName(e.kind), u"Image question"_s);
    QCOMPARE(e.prompt, u"What is shown?"_s);
    QCOMPARE(history::outcomeName(e.outcome), outcome);
    // The stored answer is exactly the printed text without its newline, error messages included.
    QCOMPARE(e.answer.toUtf8() + '\n', out);
    // The kept hash is of the file's raw bytes, not of their Base64.
    QCOMPARE(e.pictureSha256, picture.isEmpty() ? QString() : history::sha256Hex(picture));
    // A body hash exists for every outcome except NotSent, while the body itself is never stored.
    QCOMPARE(e.bodySha256.isEmpty(), outcome == u"NotSent"_s);
    QVERIFY(!e.body);
    // Searches the database file and its write-ahead log for the picture's Base64; a file that
    // cannot be opened is skipped.
    for (const QString& kept : {store.path(), store.path() + u"-wal"_s}) {
        QFile file(kept);
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains(kJpeg.toBase64()));
    }
}

// The question's quote, tab and CR LF show the escaping: "Say\r\n" arrives in the printed body as
// "\tSay\n", with the CR dropped.
void TestImageQuestion::commandLineDryRunIsTheBody() {
    const int before = server_->connections();
    const Run r = run({"--image", QDir(dir_.path()).filePath("scan.jpg"), "--question",
                       "Is it \"clear\"?\tSay\r\n", "--dry-run"},
                      true);
    QCOMPARE(r.exitCode, 0);
    const QByteArray expected =
        R"({"model":"gpt-6-sol","input":[{"role":"user","content":[{"type":"input_text","text":"Is it \"clear\"?)"
        R"(\tSay\n"},{"type":"input_image","image_url":"data:image/jpeg;base64,)" +
        kJpeg.toBase64() + R"("}]}]})";
    QCOMPARE(r.out, expected);
    // An unchanged connection count shows the dry run never contacted the server.
    QCOMPARE(server_->connections(), before);
    QJsonParseError error;
    const QJsonDocument body = QJsonDocument::fromJson(r.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(body["input"][0]["content"][0]["text"].toString(), u"Is it \"clear\"?\tSay\n"_s);

    // A missing image file fails even in a dry run, with exit code 2 and the FetchXRayImage Error
    // prefix.
    const Run missing =
        run({"--image", QDir(dir_.path()).filePath("none.jpg"), "--question", "x", "--dry-run"}, true);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.out.startsWith("FetchXRayImage Error:"), missing.out.constData());
}

void TestImageQuestion::refusesWhatIsNoPicture_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("says");
    // Reading /dev/zero would never end, and opening a FIFO with no writer would block, so both
    // must be refused from the file's type alone.
    QTest::newRow("a device that never ends") << "/dev/zero" << QByteArray("not a regular file");
    QTest::newRow("a FIFO without a writer") << "fifo" << QByteArray("not a regular file");
    QTest::newRow("over 20 MB") << "big.jpg" << QByteArray("the service takes pictures up to 20 MB");
}

// Refused before a byte is read: no memory grows, nothing blocks, nothing is sent.
void TestImageQuestion::refusesWhatIsNoPicture() {
    QFETCH(QString, path);
    QFETCH(QByteArray, says);
    const QDir dir(dir_.path());
    // Made only if absent, because mkfifo fails on an existing path.
    if (path == "fifo" && !dir.exists(path))
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(path)).constData(), 0600) == 0);
    if (path == "big.jpg") {
        QFile big(dir.filePath(path));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(kJpeg);
        // (20 << 20) + 1 = 20,971,521 bytes, one past 20 × 1,048,576.
        QVERIFY(big.resize((qint64(20) << 20) + 1)); // sparse: no disk is used
    }
    const int before = server_->connections();
    // Absolute paths such as /dev/zero are used as given; the others are resolved inside dir_.
    const Run r = run({"--image", path.startsWith('/') ? path : dir.filePath(path), "--question", "x"}, true);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.startsWith("FetchXRayImage Error:") && r.out.contains(says), r.out.constData());
    QCOMPARE(server_->connections(), before);
}

QTEST_MAIN(TestImageQuestion)
#include "test_image_question.moc"
