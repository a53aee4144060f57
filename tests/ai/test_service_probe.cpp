// The settings' service test against the local HTTPS server: one GET of the models with the key, its
// answer as a value, the key never in what comes back, and a cancel that ends a silent service.

#include "ai/service_probe.h"
#include "tests/support/test_server.h"

#include <QElapsedTimer>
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
using Outcome = ai::ServiceProbe::Outcome;

// Lets the answers rows hold an Outcome column.
Q_DECLARE_METATYPE(ai::ServiceProbe::Outcome)

namespace {

// The long key lets the tests check that it is masked in, or missing from, every message the probe
// returns.
constexpr std::string_view kKey = "sk-test-probe-Q7wX2SECRETvalue_9876";

// A port on which nothing listens: bound once to learn a free number, then closed.
quint16 closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // addr has port 0, so bind takes any free loopback port and getsockname reports which one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        qFatal("cannot find a free port");
    ::close(fd);
    // The port is in network byte order and must be converted before use.
    return ntohs(addr.sin_port);
}

} // namespace

class TestServiceProbe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { server_ = std::make_unique<testsupport::TestServer>(); }
    void init() { server_->reset(); }

    void answers_data();
    void answers();
    void noAnswerFromAClosedPort();
    void cancelEndsASilentService();

private:
    // The probe goes to the shared server with timeouts of one second each.
    [[nodiscard]] ai::ServiceConfig config() const {
        ai::ServiceConfig c;
        c.baseUrl = server_->baseUrl();
        c.caFile = server_->caFile();
        c.timeouts = {1000ms, 1000ms, 1000ms, 1000ms};
        return c;
    }

    std::unique_ptr<testsupport::TestServer> server_;
};

void TestServiceProbe::answers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("models");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("message");

    QTest::newRow("three models") << 200
                                  << QByteArray(
                                         R"({"object":"list","data":[{"id":"a"},{"id":"b"},{"id":"c"}]})")
                                  << Outcome::Models << 3 << QString() << QString();
    // A 200 reply without a data list still counts as Models, with zero models.
    QTest::newRow("no list") << 200 << QByteArray("{}") << Outcome::Models << 0 << QString() << QString();
    const QByteArray quoting =
        "{\"error\":{\"message\":\"Incorrect API key provided: " + QByteArray(kKey.data(), kKey.size()) +
        ". Keys look like " + QByteArray(kKey.data(), kKey.size()) + ".\"}}";
    // Both places the service quotes the key come back as "(the key)".
    QTest::newRow("key refused, quoted twice")
        << 401 << quoting << Outcome::HttpStatus << 0 << u"Unauthorized"_s
        << u"Incorrect API key provided: (the key). Keys look like (the key)."_s;
    // An error object without a message gives the status text and an empty message.
    QTest::newRow("error without a message") << 404 << QByteArray(R"({"error":{"code":"not_found"}})")
                                             << Outcome::HttpStatus << 0 << u"Not Found"_s << QString();
    // A body that is not JSON gives only the status and its text.
    QTest::newRow("not JSON") << 503 << QByteArray("<html>down</html>") << Outcome::HttpStatus << 0
                              << u"Service Unavailable"_s << QString();
}

void TestServiceProbe::answers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Outcome, outcome);
    QFETCH(int, models);
    QFETCH(QString, statusText);
    QFETCH(QString, message);
    server_->enqueue(Reply::json(status, body));

    const ai::ServiceProbe probe = ai::probeService(config(), kKey);
    QCOMPARE(probe.outcome, outcome);
    QCOMPARE(probe.status, long{status});
    QCOMPARE(probe.models, qsizetype{models});
    QCOMPARE(probe.statusText, statusText);
    QCOMPARE(probe.message, message);

    const auto requests = server_->requests();
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/v1/models"));
    // The probe sends the key in the Authorization header and sends no body.
    QCOMPARE(requests[0].header("Authorization"), "Bearer " + QByteArray(kKey.data(), kKey.size()));
    QVERIFY(requests[0].body.isEmpty());
}

void TestServiceProbe::noAnswerFromAClosedPort() {
    ai::ServiceConfig c = config();
    // Nothing listens on this port, so the connect fails and there is no HTTP status.
    c.baseUrl = "https://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
    const ai::ServiceProbe probe = ai::probeService(c, kKey);
    QCOMPARE(probe.outcome, Outcome::NoAnswer);
    QCOMPARE(probe.failure, ai::TransportError::Kind::Connect);
    // The transport message is shown to the user and must not contain the key.
    QVERIFY2(!probe.message.isEmpty() && !probe.message.contains(QLatin1String(kKey)),
             qPrintable(probe.message));
    QCOMPARE(probe.status, 0L);
}

void TestServiceProbe::cancelEndsASilentService() {
    server_->enqueue(Reply::withKind(Reply::Kind::NeverAnswer));
    const int before = server_->connections();
    ai::ServiceConfig c = config();
    c.timeouts = {}; // the defaults: minutes, so only the cancel can end the wait
    ai::CancelToken token;
    // Cancels after 400 ms, while the probe waits on the server that never answers.
    std::thread canceller([&token] {
        std::this_thread::sleep_for(400ms);
        token.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    const ai::ServiceProbe probe = ai::probeService(c, kKey, &token);
    // Joined before the checks, so the token outlives the thread that uses it.
    canceller.join();
    // Five seconds is well below the default timeouts, so only the cancel can have ended the wait.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(probe.outcome, Outcome::NoAnswer);
    QCOMPARE(probe.failure, ai::TransportError::Kind::Cancelled);
    QCOMPARE(server_->connections(), before + 1); // stopped while waiting, not before asking
}

// The probe needs no QCoreApplication, so no application object is created.
QTEST_APPLESS_MAIN(TestServiceProbe)
#include "test_service_probe.moc"
