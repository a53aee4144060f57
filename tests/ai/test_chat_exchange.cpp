/*
 * Tests the chat exchange end to end against a local TLS test server: buildChatBody's exact bytes,
 * FetchClinicalNote returning a status and body or throwing TransportError or EncodingError,
 * askChat and displayText turning every ending into a ChatResult value, and
 * ServiceConfig::fromEnvironment. One TestServer is created in initTestCase and reset before each
 * test function. Each test enqueues replies on it and calls the exchange through config(), which
 * points at it with short limits. It then checks the recorded requests, the connection count or
 * the error text. Each _data function feeds table rows to the test of the same name, and several
 * tests check that the API key never shows in any error or display text.
 */
#include "ai/chat.h"
#include "ai/wire_text.h"
#include "tests/support/test_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::Reply;
using Kind = ai::TransportError::Kind;

// QTest::addColumn and QFETCH can carry only registered metatypes, so these three types need the
// declaration before they appear in a data table.
Q_DECLARE_METATYPE(testsupport::Reply)
Q_DECLARE_METATYPE(ai::TransportError::Kind)
Q_DECLARE_METATYPE(ai::ChatResult::Kind)

namespace {

// A fixed key literal lets tests search error and display texts for it, whole or in 8-character
// slices.
constexpr std::string_view kKey = "sk-test-7dG4kQ2xSECRETvalue_1234";
// kModel and kSystem are already JSON string literals, quotes included; buildChatBody inserts them
// as given, as the "empty model literal" row shows.
constexpr std::string_view kModel = "\"gpt-6-sol\"";
constexpr std::string_view kSystem = "\"You are an accountant.\"";

// The ai API takes std::string, while the tables hold QByteArray.
std::string toStd(const QByteArray& b) {
    return b.toStdString();
}

// A port on which nothing listens: bound once to learn a free number, then closed.
quint16 closedPort() {
    // addr is value-initialised, so sin_port is 0 and bind lets the kernel pick a free port;
    // getsockname then reads back the number it chose.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        qFatal("cannot find a free port");
    ::close(fd);
    // sin_port is in network byte order and must be converted before use as a number.
    return ntohs(addr.sin_port);
}

} // namespace

class TestChatExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void buildsBodyByteForByte_data();
    void buildsBodyByteForByte();
    void sendsTheRequestAsTabled();
    void returnsReplies_data();
    void returnsReplies();
    void raisesOnBodyThatIsNotUtf8_data();
    void raisesOnBodyThatIsNotUtf8();
    void raisesTransportFaults_data();
    void raisesTransportFaults();
    void refusesUntrustedServers_data();
    void refusesUntrustedServers();
    void refusesBeforeConnecting_data();
    void refusesBeforeConnecting();
    void acceptsPlainHttpOnLoopback();
    void loopbackNeverGoesThroughAProxy_data();
    void loopbackNeverGoesThroughAProxy();
    void keepsTheQueryOfAGatewayUrl();
    void cutsOffAReplyPastTheLimit_data();
    void cutsOffAReplyPastTheLimit();
    void outcomesAsValues_data();
    void outcomesAsValues();
    void cancelsFromAnotherThread_data();
    void cancelsFromAnotherThread();
    void readsTheEnvironment();

private:
    [[nodiscard]] ai::ServiceConfig config() const;

    // A single server for the whole run, created in initTestCase; tests that need a different
    // certificate build their own local TestServer instead.
    std::unique_ptr<testsupport::TestServer> server_;
};

// Runs once before any test function, so the server and its CA file exist when the _data functions
// read baseUrl() and caFile().
void TestChatExchange::initTestCase() {
    server_ = std::make_unique<testsupport::TestServer>();
}

// Runs before each test function and each data row, so replies queued by one row never reach the
// next.
void TestChatExchange::init() {
    server_->reset();
}

ai::ServiceConfig TestChatExchange::config() const {
    ai::ServiceConfig c;
    c.baseUrl = server_->baseUrl();
    c.caFile = server_->caFile();
    // Every limit is 1000 ms, so rows that wait on a silent server finish within seconds;
    // cancelsFromAnotherThread clears these to get the long defaults.
    c.timeouts = {1000ms, 1000ms, 1000ms, 1000ms};
    return c;
}

void TestChatExchange::buildsBodyByteForByte_data() {
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("body");

    // The fixed prefix of every well-formed body, showing buildChatBody's exact layout: all on one
    // line, with two-space and four-space gaps in place of line breaks.
    const QByteArray head = R"({  "model": "gpt-6-sol",  "messages": [    {"role": "system", "content":)";
    // With an empty system literal and rows "[]", the rows are sent as the JSON string "[]" in the
    // user message.
    QTest::newRow("no rows") << QByteArray(kModel.data()) << QByteArray(R"("")") << QByteArray("[]")
                             << head + R"("" },    {"role": "user", "content": "[]"}  ]})";
    // A prompt escaped by the caller, rows escaped here: quotes, backslashes, CR LF, lone CR, tab, Arabic.
    const QByteArray prompt = u"Answer in Arabic:\r\n\"short\" \\ please"_s.toUtf8();
    // The caller owns the system literal: ChatEscape escapes the prompt and the test adds the
    // surrounding quotes itself.
    const QByteArray system = '"' + QByteArray::fromStdString(ai::ChatEscape(toStd(prompt))) + '"';
    // Traced through the expected body, CR LF collapses to a single \n, a lone CR becomes \r, a
    // tab becomes \t, each quote gains a backslash and each backslash is doubled; Arabic passes
    // through as raw UTF-8.
    const QByteArray rows = u"[{\"id\":\"1\",\"account_name\":\"نقد \\\"x\\\" a\\b\r\nc\rd\te\"}]"_s.toUtf8();
    QTest::newRow("escapes everywhere")
        << QByteArray(kModel.data()) << system << rows
        << head +
               u"\"Answer in Arabic:\\n\\\"short\\\" \\\\ please\" },    {\"role\": \"user\", \"content\": "
               u"\"[{\\\"id\\\":\\\"1\\\",\\\"account_name\\\":\\\"نقد \\\\\\\"x\\\\\\\" a\\\\b\\nc\\rd\\te\\\"}]\"}  ]}"_s
                   .toUtf8();
    // The model is inserted without any check, so an empty one leaves nothing after "model": and
    // the result is not JSON.
    QTest::newRow("empty model literal")
        << QByteArray() << QByteArray(R"("p")") << QByteArray("[]")
        << QByteArray(R"({  "model": ,  "messages": [    {"role": "system", )"
                      R"("content":"p" },    {"role": "user", "content": "[]"}  ]})");
}

void TestChatExchange::buildsBodyByteForByte() {
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, body);
    const QByteArray built =
        QByteArray::fromStdString(ai::buildChatBody(toStd(model), toStd(system), toStd(rows)));
    QCOMPARE(built, body);
    // The empty-model row is compared byte for byte only, since the strict parse below would
    // reject it.
    if (model.isEmpty())
        return; // no valid JSON by construction: the literal is the caller's
    // A strict parser takes the body and reads the rows back as they were, CR LF as LF.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(built, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // QJsonDocument is strict, so a clean parse proves the body is valid JSON, and reading the
    // user content back must give the raw rows with CR LF as LF, so that collapse is the only
    // change.
    QCOMPARE(doc["messages"][1]["content"].toString(), QString::fromUtf8(rows).replace(u"\r\n"_s, u"\n"_s));
}

void TestChatExchange::sendsTheRequestAsTabled() {
    // Arabic, a backslash and a CR LF make the sent body go through the same escaping as
    // buildChatBody.
    const std::string rows = u"[{\"product_name\":\"ورق \\ A4\r\nx\"}]"_s.toStdString();
    server_->enqueue(Reply::chat(u"fine"_s));
    // The outcome carries the HTTP status and the decoded body.
    const ai::ChatOutcome outcome = ai::FetchClinicalNote(config(), kKey, kModel, kSystem, rows);
    QCOMPARE(outcome.status, 200);

    const auto requests = server_->requests();
    QCOMPARE(requests.size(), std::size_t(1));
    const testsupport::RecordedRequest& r = requests.front();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/v1/chat/completions"));
    // kKey is a string_view with no guaranteed terminator, so its length is passed explicitly.
    QCOMPARE(r.header("Authorization"), "Bearer " + QByteArray(kKey.data(), qsizetype(kKey.size())));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // No Expect header means the client sends the body at once rather than waiting for a 100
    // Continue.
    QVERIFY(r.header("Expect").isNull());
    // The sent body must equal buildChatBody's output for the same arguments, byte for byte.
    QCOMPARE(r.body, QByteArray::fromStdString(ai::buildChatBody(kModel, kSystem, rows)));
}

void TestChatExchange::returnsReplies_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    // English and Arabic in one reply check that the body is decoded as UTF-8.
    const Reply ok = Reply::chat(u"The ledger balances. الحساب متوازن"_s);
    QTest::newRow("200 chat reply") << ok << 200 << QString::fromUtf8(ok.body);
    // The exchange keeps a leading BOM as U+FEFF in the body; ParseChatReply is what skips it.
    QTest::newRow("200 with a BOM") << Reply::json(200, "\xEF\xBB\xBF{}") << 200 << u"\uFEFF{}"_s;
    QTest::newRow("200 empty body") << Reply::json(200, "") << 200 << QString();
    // The body is returned unchanged for any status, error texts included; only the status tells
    // the caller how the exchange ended.
    const QByteArray unauthorized =
        R"({"error":{"message":"Incorrect API key provided: sk-test-****1234.","type":"invalid_request_error"}})";
    QTest::newRow("401 with the service's error")
        << Reply::json(401, unauthorized) << 401 << QString::fromUtf8(unauthorized);
    QTest::newRow("500 without body") << Reply::json(500, "") << 500 << QString();
    // A 201 comes back with its own status, not folded into 200.
    QTest::newRow("201 is no success here") << Reply::json(201, "{}") << 201 << u"{}"_s;

    // 10 << 20 is 10,485,760 characters; config() leaves maxReplyBytes at its default, which this
    // row shows lets a 10 MB body through.
    Reply big = Reply::chat(QString(qsizetype(10) << 20, u'x'));
    QTest::newRow("10 MB reply") << big << 200 << QString::fromUtf8(big.body);

    // Progress every 150 ms keeps the 1 s no-progress limit happy for a reply taking longer than it.
    Reply trickle = Reply::withKind(Reply::Kind::Trickle, Reply::chat(u"slow but steady"_s));
    // A chunk of size / 10 + 1 bytes gives about ten chunks 150 ms apart, roughly 1.5 s in all,
    // while no single gap reaches the 1 s limit.
    trickle.trickleChunk = trickle.body.size() / 10 + 1;
    trickle.trickleInterval = 150ms;
    QTest::newRow("slow trickle") << trickle << 200 << QString::fromUtf8(trickle.body);

    // Without Content-Length the end of the connection ends the body: nothing shows it was cut.
    Reply cut = Reply::withKind(Reply::Kind::CutOff, ok);
    // Without a length, the closed connection ends the body after 30 bytes, and the outcome is a
    // 200 holding only those bytes.
    cut.contentLength = false;
    cut.cutAfter = 30;
    QTest::newRow("cut off, no length") << cut << 200 << QString::fromUtf8(ok.body.left(30));
}

void TestChatExchange::returnsReplies() {
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QString, text);
    server_->enqueue(reply);
    const ai::ChatOutcome outcome = ai::FetchClinicalNote(config(), kKey, kModel, kSystem, "[]");
    QCOMPARE(outcome.status, status);
    // QVERIFY2 prints only the first 200 characters, since QCOMPARE would dump the whole 10 MB
    // body on failure.
    QVERIFY2(outcome.body == text, qPrintable(outcome.body.left(200)));
}

void TestChatExchange::raisesOnBodyThatIsNotUtf8_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("warning of a 400") << 400;
}

void TestChatExchange::raisesOnBodyThatIsNotUtf8() {
    QFETCH(int, status);
    // A lone 0xE9 byte is not valid UTF-8, and EncodingError is thrown whatever the status, the
    // 400 row included.
    server_->enqueue(Reply::json(status, "{\"choices\":\"caf\xE9\"}"));
    QVERIFY_THROWS_EXCEPTION(ai::EncodingError,
                             (void)ai::FetchClinicalNote(config(), kKey, kModel, kSystem, "[]"));
}

void TestChatExchange::raisesTransportFaults_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<qsizetype>("rowsSize");
    QTest::addColumn<Kind>("kind");
    // Each message is a prefix with %1 standing for the test server's port, matched with
    // startsWith.
    QTest::addColumn<QString>("message");

    const Reply ok = Reply::chat(u"never seen"_s);
    QTest::newRow("reply never comes")
        << Reply::withKind(Reply::Kind::NeverAnswer) << qsizetype(2) << Kind::Timeout
        << u"Waiting for the reply from 127.0.0.1:%1 timed out after 1 s"_s;
    Reply stalled = Reply::withKind(Reply::Kind::Trickle, ok);
    // Ten bytes every 5 s exceeds the 1 s no-progress limit after the first chunk, so the stall is
    // reported while receiving.
    stalled.trickleChunk = 10;
    stalled.trickleInterval = 5s;
    QTest::newRow("reply stalls midway")
        << stalled << qsizetype(2) << Kind::Timeout << u"Waiting for the reply from 127.0.0.1:%1 timed out"_s;
    // Large enough to overflow both sides' socket buffers on loopback.
    QTest::newRow("server stops reading")
        << Reply::withKind(Reply::Kind::StallUpload) << qsizetype(48 << 20) << Kind::Timeout
        << u"Sending the request to 127.0.0.1:%1 timed out after 1 s"_s;
    QTest::newRow("no TLS handshake")
        << Reply::withKind(Reply::Kind::NeverHandshake) << qsizetype(2) << Kind::Timeout
        << u"Connecting to 127.0.0.1:%1 (TCP and TLS handshake) timed out after 2 s"_s;
    QTest::newRow("connection reset") << Reply::withKind(Reply::Kind::Reset) << qsizetype(2) << Kind::Reset
                                      << u"The connection to 127.0.0.1:%1 was reset"_s;
    // Unlike the cut in returnsReplies, here the reply states its length, so ending after 10 bytes
    // is reported as a reset instead of being returned.
    Reply cut = Reply::withKind(Reply::Kind::CutOff, ok);
    cut.cutAfter = 10;
    QTest::newRow("body shorter than its length")
        << cut << qsizetype(2) << Kind::Reset
        << u"The connection to 127.0.0.1:%1 was reset or closed before"_s;
}

void TestChatExchange::raisesTransportFaults() {
    QFETCH(Reply, reply);
    QFETCH(qsizetype, rowsSize);
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    server_->enqueue(reply);
    // The rows are rowsSize copies of 'r'; only the size matters.
    const std::string rows(static_cast<std::size_t>(rowsSize), 'r');

    QElapsedTimer clock;
    clock.start();
    try {
        (void)ai::FetchClinicalNote(config(), kKey, kModel, kSystem, rows);
        QFAIL("no error raised");
    } catch (const ai::TransportError& e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(e.kind() == kind, qPrintable(what));
        // message.arg fills %1 with the port before the prefix comparison.
        QVERIFY2(what.startsWith(message.arg(server_->port())), qPrintable(what));
        // Error texts must never repeat the key.
        QVERIFY(!what.contains(QLatin1StringView(kKey.data(), qsizetype(kKey.size()))));
    }
    // Every limit is one or two seconds; the defaults would take minutes.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
}

void TestChatExchange::refusesUntrustedServers_data() {
    QTest::addColumn<bool>("strangerCa");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("systemCas");

    QTest::newRow("certificate from another CA") << true << u"127.0.0.1"_s << false;
    QTest::newRow("name not in the certificate") << false << u"localhost"_s << false;
    QTest::newRow("test CA not in the system store") << false << u"127.0.0.1"_s << true;
}

void TestChatExchange::refusesUntrustedServers() {
    QFETCH(bool, strangerCa);
    QFETCH(QString, host);
    QFETCH(bool, systemCas);
    // Each row needs its own server: Untrusted serves a certificate from a CA other than the one
    // in its caFile.
    testsupport::TestServer server(strangerCa ? testsupport::TestServer::Certificate::Untrusted
                                              : testsupport::TestServer::Certificate::Trusted);
    ai::ServiceConfig c = config();
    // Only the host changes; the "localhost" row fails the name check because the certificate does
    // not name it.
    c.baseUrl = "https://" + host.toStdString() + ":" + std::to_string(server.port()) + "/v1";
    // An empty caFile falls back to the system store, which does not hold the test CA.
    c.caFile = systemCas ? std::string() : server.caFile();
    try {
        (void)ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]");
        QFAIL("an untrusted server was accepted");
    } catch (const ai::TransportError& e) {
        QVERIFY2(e.kind() == Kind::Tls, e.what());
        QVERIFY2(QByteArray(e.what()).startsWith("The TLS connection to " + host.toUtf8()), e.what());
    }
    // The TLS refusal comes before any HTTP request is sent, so the server records none.
    QVERIFY(server.requests().empty());
}

void TestChatExchange::refusesBeforeConnecting_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");

    // The _data function runs after initTestCase, so server_ already gives a valid URL and CA
    // file.
    const QString base = QString::fromStdString(server_->baseUrl());
    const QString ca = QString::fromStdString(server_->caFile());
    QTest::newRow("empty key") << base << ca << QString() << Kind::Config << u"No API key is set"_s;
    // A CR LF in the key would add a header line, so it is refused before anything is sent.
    QTest::newRow("line break in the key") << base << ca << u"sk-abc\r\nX-Injected: 1"_s << Kind::Config
                                           << u"The request header Authorization holds a control character"_s;
    QTest::newRow("plain http to a remote host")
        << u"http://api.openai.com/v1"_s << ca << u"sk-row-key"_s << Kind::Config
        << u"Plain http:// is only allowed for a loopback host"_s;
    QTest::newRow("other scheme") << u"ftp://127.0.0.1/v1"_s << ca << u"sk-row-key"_s << Kind::Config
                                  << u"The service URL must start with https://"_s;
    QTest::newRow("not a URL") << u"https://exa mple.com/v1"_s << ca << u"sk-row-key"_s << Kind::Config
                               << u"The service base URL is not a valid URL"_s;
    QTest::newRow("missing CA file") << base << u"/nonexistent/ca.pem"_s << u"sk-row-key"_s << Kind::Config
                                     << u"The CA bundle /nonexistent/ca.pem cannot be read"_s;
    // The .invalid top-level domain is reserved and never resolves, so this row fails at name
    // lookup.
    QTest::newRow("unknown host") << u"https://no-such-host.invalid/v1"_s << ca << u"sk-row-key"_s
                                  << Kind::Resolve
                                  << u"Could not resolve the host name of no-such-host.invalid"_s;
    QTest::newRow("fragment") << base + u"#section"_s << ca << u"sk-row-key"_s << Kind::Config
                              << u"The service base URL must not have a fragment"_s;
    // closedPort() gives a port with no listener, so the failure is a refused connection, not a
    // timeout.
    QTest::newRow("nothing listening")
        << u"https://127.0.0.1:%1/v1"_s.arg(closedPort()) << ca << u"sk-row-key"_s << Kind::Connect
        << u"Could not connect to 127.0.0.1:"_s;
}

void TestChatExchange::refusesBeforeConnecting() {
    QFETCH(QString, baseUrl);
    QFETCH(QString, caFile);
    QFETCH(QString, key);
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    ai::ServiceConfig c = config();
    c.baseUrl = baseUrl.toStdString();
    c.caFile = caFile.toStdString();
    // Every row either fails a check before connecting or aims at another host or port, so
    // server_'s count must not move.
    const int before = server_->connections();
    try {
        (void)ai::FetchClinicalNote(c, key.toStdString(), kModel, kSystem, "[]");
        QFAIL("no error raised");
    } catch (const ai::TransportError& e) {
        QVERIFY2(e.kind() == kind, e.what());
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        // An empty key would be contained in any string, so the check runs only for a non-empty
        // key.
        QVERIFY2(key.isEmpty() || !QString::fromUtf8(e.what()).contains(key), e.what());
    }
    QCOMPARE(server_->connections(), before);
}

// A local model server may speak plain HTTP; the test server speaks only TLS, so the exchange
// fails, but past the URL check.
void TestChatExchange::acceptsPlainHttpOnLoopback() {
    ai::ServiceConfig c = config();
    c.baseUrl = "http://127.0.0.1:" + std::to_string(server_->port()) + "/v1";
    try {
        (void)ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]");
        QFAIL("a TLS server answered plain HTTP");
    } catch (const ai::TransportError& e) {
        QVERIFY2(e.kind() != Kind::Config, e.what());
    }
    // QTRY_COMPARE polls while the event loop runs, since the server may record the connection
    // after the client has already failed.
    QTRY_COMPARE(server_->connections() > 0, true);
}

void TestChatExchange::loopbackNeverGoesThroughAProxy_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::newRow("https, 127.0.0.1") << u"https"_s << u"127.0.0.1"_s;
    QTest::newRow("http, 127.0.0.1") << u"http"_s << u"127.0.0.1"_s;
    QTest::newRow("http, localhost") << u"http"_s << u"localhost"_s;
}

// An office's http_proxy must not receive the key and the rows meant for a local model server.
void TestChatExchange::loopbackNeverGoesThroughAProxy() {
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    // A proxy that listens and never accepts: the kernel still completes any connection made to it.
    const int proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(::bind(proxy, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    QVERIFY(::listen(proxy, 8) == 0);
    QVERIFY(::getsockname(proxy, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(ntohs(addr.sin_port));
    // Both spellings are set, and no_proxy is cleared below, so no exception list can spare
    // loopback by accident.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        qputenv(name, proxyUrl);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");

    server_->enqueue(Reply::chat(u"direct"_s));
    ai::ServiceConfig c = config();
    // The first arg fills %1 and %2 with scheme and host, and the second fills %3 with the port.
    c.baseUrl = u"%1://%2:%3/v1"_s.arg(scheme, host).arg(server_->port()).toStdString();
    try {
        (void)ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]");
    } catch (const ai::TransportError&) {
        // Plain http to the TLS test server fails after connecting; the route is what counts.
    }
    // The variables are removed before any assertion can return early, so later tests do not
    // inherit the proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        qunsetenv(name);
    // With no pending connection, accept returns -1; a non-negative result means the client
    // dialled the proxy.
    const int accepted = ::accept(proxy, nullptr, nullptr);
    if (accepted >= 0)
        ::close(accepted);
    ::close(proxy);
    QVERIFY2(accepted < 0, "the request went to the proxy");
    QTRY_VERIFY(server_->connections() > 0);
}

void TestChatExchange::keepsTheQueryOfAGatewayUrl() {
    server_->enqueue(Reply::chat(u"via the gateway"_s));
    ai::ServiceConfig c = config();
    // The base URL gains "/?query"; the expected target shows the slash dropped, /chat/completions
    // added to the path and the query kept after it.
    c.baseUrl += "/?api-version=2024-10-21&deployment=ledger";
    const ai::ChatOutcome outcome = ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]");
    QCOMPARE(outcome.status, 200);
    QCOMPARE(server_->requests().at(0).target,
             QByteArray("/v1/chat/completions?api-version=2024-10-21&deployment=ledger"));
}

void TestChatExchange::cutsOffAReplyPastTheLimit_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("cut");
    // 900 << 10 is 921,600 one-byte characters, under the 1 MB limit; 3 << 20 is 3,145,728, over
    // it.
    const Reply under = Reply::chat(QString(900 << 10, u'x'));
    const Reply over = Reply::chat(QString(3 << 20, u'x'));
    Reply endless = over;
    endless.contentLength = false; // the size is known only as it arrives
    QTest::newRow("under the limit") << under << false;
    QTest::newRow("over, with its length") << over << true;
    QTest::newRow("over, without a length") << endless << true;
}

void TestChatExchange::cutsOffAReplyPastTheLimit() {
    QFETCH(Reply, reply);
    QFETCH(bool, cut);
    server_->enqueue(reply);
    ai::ServiceConfig c = config();
    // 1 << 20 is 1,048,576 bytes, reported in the message as 1 MB.
    c.maxReplyBytes = std::size_t{1} << 20;
    // askChat reports every ending as a ChatResult instead of throwing; u'.' is the decimal
    // separator handed on to the reply parser.
    const ai::ChatResult result = ai::askChat(c, kKey, kModel, kSystem, "[]", u'.');
    if (!cut) {
        QCOMPARE(result.kind, ai::ChatResult::Kind::Answer);
        return;
    }
    QCOMPARE(result.kind, ai::ChatResult::Kind::Failure);
    // displayText prefixes a Failure with "API Execution Failed:" and a line break, while
    // result.text holds the transport message itself.
    QVERIFY2(ai::displayText(result).startsWith(u"API Execution Failed:\nThe reply from 127.0.0.1:"_s) &&
                 result.text.contains(u"larger than the limit of 1 MB"_s),
             qPrintable(result.text));
}

void TestChatExchange::outcomesAsValues_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<ai::ChatResult::Kind>("kind");
    QTest::addColumn<QString>("shown");
    using R = ai::ChatResult::Kind;
    QTest::newRow("answer") << Reply::chat(u"Balanced."_s) << R::Answer << u"Balanced."_s;
    // An error member wins even with status 200 and is shown as its raw JSON.
    QTest::newRow("error member") << Reply::json(200, R"({"error":{"code":"quota"}})") << R::ServiceError
                                  << uR"(API Error: {"code":"quota"})"_s;
    QTest::newRow("no content") << Reply::json(200, R"({"choices":[{"message":{}}]})") << R::ParseCrash
                                << u"Parsing Crash: the message has no \"content\" member"_s;
    // Empty choices give the fallback text, not a parse failure.
    QTest::newRow("empty choices") << Reply::json(200, R"({"choices":[]})") << R::Fallback
                                   << QString::fromLatin1(ai::kChatFallback);
    QTest::newRow("refused key") << Reply::json(401, R"({"error":"bad key"})") << R::HttpStatus
                                 << uR"(Network Status Warning (401): {"error":"bad key"})"_s;
    QTest::newRow("not UTF-8") << Reply::json(200, "{\"choices\":\"caf\xE9\"}") << R::Failure
                               << u"API Execution Failed:\nThe reply body is not well-formed UTF-8"_s;
    // Only the prefix is checked, since the reset message that follows carries the port.
    QTest::newRow("reset") << Reply::withKind(Reply::Kind::Reset) << R::Failure
                           << u"API Execution Failed:\n"_s;
    // A service may quote the key it refused, whole or in part; none of it is ever shown.
    QTest::newRow("refused key quoted")
        << Reply::json(
               401,
               R"({"error":{"message":"Incorrect API key provided: sk-test-7dG4kQ2xSECRETvalue_1234."}})")
        << R::HttpStatus
        << uR"(Network Status Warning (401): {"error":{"message":"Incorrect API key provided: (the key)."}})"_s;
    // In a masked quote, the key's leading run before the stars is replaced, while the stars and
    // the four-character tail stay.
    QTest::newRow("refused key masked")
        << Reply::json(401, R"({"error":"key sk-test-7dG4**********1234 refused"})") << R::HttpStatus
        << uR"(Network Status Warning (401): {"error":"key (the key)**********1234 refused"})"_s;
    // A long run from the key's middle is replaced even inside an answer, while a shorter piece of
    // the key stays, as the expected text shows.
    QTest::newRow("key's middle in an answer")
        << Reply::chat(u"Your xSECRETvalue is wrong; sk-test is a prefix."_s) << R::Answer
        << u"Your (the key) is wrong; sk-test is a prefix."_s;
}

// The exchange as the ask uses it: every end is a value of its kind, and the text shown comes from it.
void TestChatExchange::outcomesAsValues() {
    QFETCH(Reply, reply);
    QFETCH(ai::ChatResult::Kind, kind);
    QFETCH(QString, shown);
    server_->enqueue(reply);
    const ai::ChatResult result = ai::askChat(config(), kKey, kModel, kSystem, "[]", u'.');
    QCOMPARE(result.kind, kind);
    QVERIFY2(ai::displayText(result).startsWith(shown), qPrintable(ai::displayText(result)));
    // Slides an 8-character window over the 32-character key, 25 positions, and checks that no
    // slice appears in the shown text.
    for (std::size_t at = 0; at + 8 <= kKey.size(); ++at)
        QVERIFY2(!ai::displayText(result).contains(QLatin1String(kKey.substr(at, 8))),
                 qPrintable(ai::displayText(result)));
}

void TestChatExchange::cancelsFromAnotherThread_data() {
    QTest::addColumn<Reply>("reply");
    QTest::newRow("waiting for the reply") << Reply::withKind(Reply::Kind::NeverAnswer);
    QTest::newRow("during the handshake") << Reply::withKind(Reply::Kind::NeverHandshake);
    Reply trickle = Reply::withKind(Reply::Kind::Trickle, Reply::chat(QString(1000, u'x')));
    // Chunks 50 ms apart keep the reply in progress, so only the cancel can end it.
    trickle.trickleInterval = 50ms;
    QTest::newRow("while the reply trickles in") << trickle;
}

void TestChatExchange::cancelsFromAnotherThread() {
    QFETCH(Reply, reply);
    server_->enqueue(reply);
    ai::ServiceConfig c = config();
    c.timeouts = {}; // the defaults: minutes, so only the cancel can end the wait
    ai::CancelToken token;
    // The thread cancels after 400 ms; it is joined on both paths before any failure macro
    // returns, since destroying a joinable std::thread terminates the program.
    std::thread canceller([&token] {
        std::this_thread::sleep_for(400ms);
        token.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    try {
        (void)ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]", &token);
        canceller.join();
        QFAIL("the exchange was not cancelled");
    } catch (const ai::TransportError& e) {
        canceller.join();
        QVERIFY2(e.kind() == Kind::Cancelled, e.what());
        QCOMPARE(QByteArray(e.what()),
                 "The request to 127.0.0.1:" + QByteArray::number(server_->port()) + " was cancelled");
    }
    // With minute-long defaults, finishing under 10 s shows the cancel ended the wait.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    // A token cancelled before the call stops it before connecting.
    const int before = server_->connections();
    // The token stays cancelled, so reusing it stops the call before any connection is made.
    QVERIFY_THROWS_EXCEPTION(ai::TransportError,
                             (void)ai::FetchClinicalNote(c, kKey, kModel, kSystem, "[]", &token));
    QCOMPARE(server_->connections(), before);
    // As a value, a cancel is its own kind with a plain text, not a failure.
    const ai::ChatResult result = ai::askChat(c, kKey, kModel, kSystem, "[]", u'.', &token);
    QCOMPARE(result.kind, ai::ChatResult::Kind::Cancelled);
    QCOMPARE(ai::displayText(result), u"Cancelled."_s);
}

void TestChatExchange::readsTheEnvironment() {
    // Both variables are cleared first so the defaults are read, whatever the surrounding
    // environment holds.
    qunsetenv("OPENAI_BASE_URL");
    qunsetenv("SSL_CERT_FILE");
    const ai::ServiceConfig defaults = ai::ServiceConfig::fromEnvironment();
    QCOMPARE(defaults.baseUrl, std::string("https://api.openai.com/v1"));
    QVERIFY(defaults.caFile.empty());
    // The default receive limit is 120,000 ms, that is two minutes.
    QCOMPARE(defaults.timeouts.receive, 120000ms);

    // A trailing slash is added to the base URL; the target checked at the end shows it does not
    // double the slash.
    qputenv("OPENAI_BASE_URL", QByteArray::fromStdString(server_->baseUrl() + "/"));
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
    const ai::ServiceConfig fromEnv = ai::ServiceConfig::fromEnvironment();
    // Cleared right after reading, so only fromEnv carries the values and no later test sees them.
    qunsetenv("OPENAI_BASE_URL");
    qunsetenv("SSL_CERT_FILE");
    server_->enqueue(Reply::chat(u"via the environment"_s));
    const ai::ChatOutcome outcome = ai::FetchClinicalNote(fromEnv, kKey, kModel, kSystem, "[]");
    QCOMPARE(outcome.status, 200);
    // ParseChatReply pulls the message content out of the raw body.
    QCOMPARE(ai::ParseChatReply(outcome.body, u'.'), u"via the environment"_s);
    QCOMPARE(server_->requests().at(0).target, QByteArray("/v1/chat/completions"));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the QTRY macros need.
QTEST_GUILESS_MAIN(TestChatExchange)
#include "test_chat_exchange.moc"
