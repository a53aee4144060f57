/*
 * Tests the image request path of the ai module against the local test HTTPS server.
 * FetchXRayImage checks the key and the picture field, sends the question with the picture, and
 * turns the reply into text; prepareImageRequest builds the same request without sending it. Each
 * test queues the server's reply, makes the call, then compares the returned text and the requests
 * the server recorded. The rows cover refusals that happen before any connection, the exact JSON
 * body and headers, successful and failing replies, and pictures read from files. One server
 * serves the whole test case and is reset before each test function.
 */
#include "ai/image.h"
#include "tests/support/test_server.h"
#include "ai/wire_text.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::Reply;

// Data columns of type Reply and std::optional<QByteArray> need these declarations, or QTest
// cannot store the rows.
Q_DECLARE_METATYPE(testsupport::Reply)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// The model is a JSON string literal with its quotes; the expected bodies show it written after
// "model": as it stands.
constexpr std::string_view kModel = "\"gpt-6-sol\"";
const QByteArray kJpeg("\xFF\xD8\xFF\xD9", 4); // Base64: /9j/2Q==

// Wraps an output array in the envelope of a completed response, so each row only spells out its
// output items.
QByteArray answer(const QByteArray& outputJson) {
    return R"({"id":"resp_1","object":"response","status":"completed","output":)" + outputJson + "}";
}

// Wraps a content array in one assistant message item, the shape the reply reader searches for
// output_text.
QByteArray message(const QByteArray& contentJson) {
    return R"({"type":"message","id":"msg_1","role":"assistant","content":)" + contentJson + "}";
}

} // namespace

class TestImageExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void checksBeforeSending_data();
    void checksBeforeSending();
    void sendsTheRequestAsTabled();
    void readsReplies_data();
    void readsReplies();
    void readsPictureFiles();

private:
    // Every test sends to the shared server, trusts its CA file, and uses timeouts of one second.
    [[nodiscard]] ai::ServiceConfig config() const;

    // Created once in initTestCase; init resets it before each test function.
    std::unique_ptr<testsupport::TestServer> server_;
};

void TestImageExchange::initTestCase() {
    server_ = std::make_unique<testsupport::TestServer>();
}

void TestImageExchange::init() {
    server_->reset();
}

ai::ServiceConfig TestImageExchange::config() const {
    ai::ServiceConfig c;
    c.baseUrl = server_->baseUrl();
    c.caFile = server_->caFile();
    // One second per timeout is what makes the "reply never comes" row end and read "after 1 s".
    c.timeouts = {1000ms, 1000ms, 1000ms, 1000ms};
    return c;
}

void TestImageExchange::checksBeforeSending_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("fieldPresent");
    QTest::addColumn<std::optional<QByteArray>>("bytes");
    QTest::addColumn<QString>("result");

    const auto some = [](const QByteArray& b) { return std::optional<QByteArray>(b); };
    // The key is all blanks and no field is given, yet the key error comes back, so the key is
    // checked first.
    QTest::newRow("key of blanks, before the field")
        << u" \t\r\n "_s << false << some(kJpeg) << u"Error: OpenAI API key is empty."_s;
    QTest::newRow("no field") << u"sk-x"_s << false << some(kJpeg)
                              << u"Error: Image BLOB field is not assigned."_s;
    QTest::newRow("null field") << u"sk-x"_s << true << std::optional<QByteArray>()
                                << u"Error: X-ray BLOB field is NULL."_s;
    QTest::newRow("empty") << u"sk-x"_s << true << some(QByteArray()) << u"Error: X-ray BLOB is empty."_s;
    // The rows are ordered as the checks are: field missing, NULL, empty, too short, then leading
    // bytes that do not match.
    QTest::newRow("one byte") << u"sk-x"_s << true << some("\xFF") << u"Error: Image data is too small."_s;
    QTest::newRow("PNG") << u"sk-x"_s << true << some("\x89PNG\r\n\x1a\n")
                         << u"Error: BLOB does not contain a valid JPEG image."_s;
    QTest::newRow("FF but not D8") << u"sk-x"_s << true << some("\xFF\xD9")
                                   << u"Error: BLOB does not contain a valid JPEG image."_s;
}

void TestImageExchange::checksBeforeSending() {
    QFETCH(QString, key);
    QFETCH(bool, fieldPresent);
    QFETCH(std::optional<QByteArray>, bytes);
    QFETCH(QString, result);
    const ai::BytesImageField field(bytes);
    // Taken before the call, so the last line can show that a refused request never opens a
    // connection.
    const int before = server_->connections();
    QCOMPARE(ai::FetchXRayImage(config(), key.toStdString(), kModel, fieldPresent ? &field : nullptr, u"q"_s,
                                u'.'),
             result);
    // The dry run must refuse with the same text and build no body.
    const ai::ImageRequest dryRun =
        ai::prepareImageRequest(key.toStdString(), kModel, fieldPresent ? &field : nullptr, u"q"_s);
    QVERIFY(dryRun.refusal);
    QCOMPARE(ai::displayText(*dryRun.refusal), result);
    QVERIFY(dryRun.body.empty());
    QCOMPARE(server_->connections(), before);
}

void TestImageExchange::sendsTheRequestAsTabled() {
    // The single queued reply answers the single POST below.
    server_->enqueue(
        Reply::json(200, answer("[" + message(R"([{"type":"output_text","text":"A fracture."}])") + "]")));
    const ai::BytesImageField field(kJpeg);
    const QString question = u"Is it \"broken\"?\r\nLook\rhere\n\tplease \\ عظم"_s;
    // The key has blanks and line breaks around it; the Authorization header below expects them
    // trimmed.
    const QString result = ai::FetchXRayImage(config(), " \tsk-img-key\r\n", kModel, &field, question, u'.');
    QCOMPARE(result, u"A fracture."_s);

    // In the body, \r\n and a lone \r both become \n, quotes and backslashes are escaped, the tab
    // is written as \t, and the Arabic is raw UTF-8.
    const QByteArray expected = u"{\"model\":\"gpt-6-sol\",\"input\":[{\"role\":\"user\",\"content\":[{"
                                u"\"type\":\"input_text\",\"text\":"
                                u"\"Is it \\\"broken\\\"?\\nLook\\nhere\\n\\tplease \\\\ "
                                u"عظم\"},{\"type\":\"input_image\",\"image_url\":"
                                u"\"data:image/jpeg;base64,/9j/2Q==\"}]}]}"_s.toUtf8();
    const auto requests = server_->requests();
    QCOMPARE(requests.size(), std::size_t(1));
    const testsupport::RecordedRequest& r = requests.front();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/v1/responses"));
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer sk-img-key"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    QCOMPARE(r.body, expected);
    // The dry run, given the already trimmed key, must build the same bytes that were sent.
    QCOMPARE(QByteArray::fromStdString(ai::prepareImageRequest("sk-img-key", kModel, &field, question).body),
             expected);

    // Base64 without line breaks, also where a line-broken encoder would break.
    const ai::BytesImageField big(QByteArray("\xFF\xD8") + QByteArray(300, 'j'));
    // 302 bytes make 404 Base64 characters, more than one 76-character MIME line, so a
    // line-breaking encoder would put breaks in the body.
    const std::string body = ai::prepareImageRequest("k", kModel, &big, u"q"_s).body;
    QVERIFY(body.find('\r') == std::string::npos && body.find('\n') == std::string::npos);
    QVERIFY(body.find((QByteArray("\xFF\xD8") + QByteArray(300, 'j')).toBase64().toStdString()) !=
            std::string::npos);
}

void TestImageExchange::readsReplies_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("result");

    const QByteArray text = message(R"([{"type":"output_text","text":"No fracture.\nClear."}])");
    QTest::newRow("200") << Reply::json(200, answer("[" + text + "]")) << u"No fracture.\nClear."_s;
    // Any 2xx status is read as an answer, not only 200.
    QTest::newRow("201 counts as success")
        << Reply::json(201, answer("[" + text + "]")) << u"No fracture.\nClear."_s;
    QTest::newRow("reasoning item first")
        << Reply::json(200, answer(R"([{"type":"reasoning","id":"rs_1","summary":[]},)" + text + "]"))
        << u"No fracture.\nClear."_s;
    // Non-objects, content that is not an array, refusals and output_text without text are
    // skipped; the first text found wins, so "later" is dropped.
    QTest::newRow("misfits passed over")
        << Reply::json(
               200,
               answer(
                   R"([1,{"type":"message","content":"flat"},{"type":"message","content":[)"
                   R"(7,{"type":"refusal","text":"no"},{"type":"output_text"},)"
                   R"({"type":"output_text","text":"second part"},{"type":"output_text","text":"later"}]}])"))
        << u"second part"_s;
    // A number is accepted as text and written in its shortest form: 2.50 becomes "2.5".
    QTest::newRow("number text")
        << Reply::json(200, answer("[" + message(R"([{"type":"output_text","text":2.50}])") + "]"))
        << u"2.5"_s;
    QTest::newRow("output not an array")
        << Reply::json(200, answer(R"({"type":"message"})")) << u"Error: output array not found."_s;
    QTest::newRow("no output") << Reply::json(200, "{}") << u"Error: output array not found."_s;
    QTest::newRow("no output_text") << Reply::json(200, answer("[" + message("[]") + "]"))
                                    << u"Error: output_text not found."_s;
    QTest::newRow("not JSON") << Reply::json(200, "{\"output\":[")
                              << u"Error parsing OpenAI JSON response."_s;
    // A reply that parses as JSON but is not an object is reported as an exception, not as a
    // missing output.
    QTest::newRow("top level array")
        << Reply::json(200, "[]")
        << u"FetchXRayImage Error:\r\nai::ReplyError: the reply is not a JSON object"_s;
    QTest::newRow("2xx body not UTF-8")
        << Reply::json(200, "{\"output\":\"\xC0\xAF\"}")
        << u"FetchXRayImage Error:\r\nai::EncodingError: The reply body is not well-formed UTF-8 (byte offset 11)"_s;
    const QByteArray notFound =
        R"j({"error":{"message":"Invalid URL (POST /v1/responses)","type":"invalid_request_error"}})j";
    // A non-2xx status returns the status, its reason phrase and the raw body, not a parsed error.
    QTest::newRow("404 with its body")
        << Reply::json(404, notFound)
        << u"HTTP Status: 404\r\nStatus Text: Not Found\r\n\r\nOpenAI Response:\r\n"_s +
               QString::fromUtf8(notFound);
    // A body that is not UTF-8 is still shown, with the bad byte turned into U+FFFD.
    QTest::newRow("500 with a body that is not UTF-8")
        << Reply::json(500, "caf\xE9")
        << u"HTTP Status: 500\r\nStatus Text: Internal Server Error\r\n\r\nOpenAI Response:\r\ncaf\uFFFD"_s;
    QTest::newRow("reply never comes")
        << Reply::withKind(Reply::Kind::NeverAnswer)
        << u"FetchXRayImage Error:\r\nai::TransportError: Waiting for the reply from 127.0.0.1:%1 timed out after 1 s without progress"_s;
}

void TestImageExchange::readsReplies() {
    QFETCH(Reply, reply);
    QFETCH(QString, result);
    server_->enqueue(reply);
    const ai::BytesImageField field(kJpeg);
    // The server's port is known only at run time, so rows that need it carry %1.
    const QString expected = result.contains(u"%1"_s) ? result.arg(server_->port()) : result;
    QCOMPARE(ai::FetchXRayImage(config(), "sk-x", kModel, &field, u"What is shown?"_s, u'.'), expected);
}

void TestImageExchange::readsPictureFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"scan.jpg"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Closed before FileImageField reads it, so the four bytes are in the file.
    file.write(kJpeg);
    file.close();
    const ai::FileImageField picture(file.fileName());
    QCOMPARE(
        QByteArray::fromStdString(ai::prepareImageRequest("k", kModel, &picture, u"q"_s).body),
        QByteArray(
            R"({"model":"gpt-6-sol","input":[{"role":"user","content":[{"type":"input_text","text":"q"},)"
            R"({"type":"input_image","image_url":"data:image/jpeg;base64,/9j/2Q=="}]}]})"));

    // A read failure inside the guarded steps becomes the error text, and nothing is sent.
    const ai::FileImageField missing(dir.filePath(u"missing.jpg"_s));
    // The file was never written; the read fails inside FetchXRayImage and comes back as its error
    // text.
    const QString result = ai::FetchXRayImage(config(), "k", kModel, &missing, u"q"_s, u'.');
    QVERIFY2(result.startsWith(u"FetchXRayImage Error:\r\nai::FieldError: Cannot read "_s +
                               dir.filePath(u"missing.jpg"_s)),
             qPrintable(result));
    // The read failure happens before sending, so the server records no request.
    QVERIFY(server_->requests().empty());
}

QTEST_GUILESS_MAIN(TestImageExchange)
#include "test_image_exchange.moc"
