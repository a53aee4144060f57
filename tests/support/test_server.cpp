/*
 * Runs an HTTPS server on a thread of its own. The constructor makes certificates with the openssl
 * tool, loads them into an SSL context, binds a nonblocking loopback listener on a port the kernel
 * picks, and only then starts the thread running run(). run() accepts one connection at a time and
 * takes the next queued Reply, or a copy of the default one, under the mutex. serve() then does
 * the handshake, parses the request, records it and answers as the reply's Kind says. Every
 * blocking wait polls a self-pipe as well, so the destructor stops the thread by writing one byte
 * to it and joining.
 */
#include "tests/support/test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testsupport {

// Replaces the headers with the single Content-Type header; kind and the other fields keep their
// defaults.
Reply Reply::json(int status, QByteArray body) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
}

// The object has a fixed id and one choice with index 0 and finish_reason "stop", serialized
// compactly.
Reply Reply::chat(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
    const QJsonObject reply{
        {"id", "chatcmpl-test"}, {"object", "chat.completion"}, {"choices", QJsonArray{choice}}};
    return json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// Only kind is overridden; status, headers, body and the other fields of base are kept.
Reply Reply::withKind(Kind kind, Reply base) {
    base.kind = kind;
    return base;
}

// Linear scan that returns the first match, so a header given twice yields its first value.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const Header& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return {};
}

namespace {

// Merged channels put the tool's error output into the exception text; a timeout after 30 s, a
// crash or a nonzero exit all throw.
void runOpenssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl " + args.join(' ').toStdString() +
                                 " failed: " + p.readAll().toStdString());
}

// A CA, and a server certificate for 127.0.0.1 signed by it (or by a stranger CA).
void makeCertificates(const QString& dir, bool untrusted) {
    // Self-signed P-256 CA with an unencrypted key (-nodes), valid for 3 days, written to name.key
    // and name.pem in dir.
    auto makeCa = [&](const QString& name, const QString& cn) {
        runOpenssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "3", "-subj",
                         "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    };
    // The "ca" CA is always made, so caFile() has a file to name even for an untrusted server,
    // whose certificate "stranger" signs instead.
    makeCa("ca", "Zelmora Test CA");
    const QString signer = untrusted ? QStringLiteral("stranger") : QStringLiteral("ca");
    if (untrusted)
        makeCa(signer, "Stranger Test CA");

    QFile ext(dir + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extensions file");
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
    ext.close();
    runOpenssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    // Signs the request with the chosen CA; -CAcreateserial writes a serial file next to it. The
    // 2-day validity lies within the CA's 3.
    runOpenssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", signer + ".pem", "-CAkey", signer + ".key",
                     "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

// An unlisted status still gives a well-formed status line, e.g. 418 becomes "HTTP/1.1 418
// Status".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

struct SslDeleter {
    void operator()(SSL* s) const noexcept { SSL_free(s); }
};
struct SslCtxDeleter {
    void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); }
};

// Move-only owner of a descriptor, with -1 meaning empty; its declared move operations suppress
// the implicit copies.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept
        : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace

// queue, defaultReply and recorded are shared with the caller's thread only under mutex; stopping
// and accepted are atomic. ctx, listener, the pipe and port are set before the thread starts and
// are not changed while it runs.
class TestServer::Impl {
public:
    explicit Impl(Certificate certificate);
    ~Impl();

    QTemporaryDir dir;
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
    Fd listener;
    Fd wakeRead;
    Fd wakeWrite;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::thread thread;

    mutable std::mutex mutex;
    std::deque<Reply> queue;
    Reply defaultReply = Reply::chat(QStringLiteral("OK"));
    std::vector<RecordedRequest> recorded;

private:
    // Ok lets the caller go on, Closed ends this connection, Stopped means the server is shutting
    // down; serve() returns on either non-Ok value.
    enum class Io { Ok, Closed, Stopped };

    void run();
    void serve(int fd, const Reply& reply);
    Io wait(int fd, short events, bool yieldToNext = false) const;
    Io waitForHangUp(int fd, SSL* ssl, bool readPlain) const;
    Io pause(int fd, std::chrono::milliseconds ms) const;
    Io sslStep(SSL* ssl, int fd, int result) const;
    Io sslAccept(SSL* ssl, int fd) const;
    Io sslRead(SSL* ssl, int fd, QByteArray& into) const;
    Io sslWrite(SSL* ssl, int fd, const char* data, qsizetype size) const;
    void closeGracefully(SSL* ssl, int fd) const;
};

// The thread is started last, so every field run() reads is ready. If an earlier step throws, no
// thread exists yet.
TestServer::Impl::Impl(Certificate certificate) {
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the test certificates");
    makeCertificates(dir.path(), certificate == Certificate::Untrusted);

    ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!ctx)
        throw std::runtime_error("SSL_CTX_new failed");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    const QByteArray cert = QFile::encodeName(dir.filePath("server.pem"));
    const QByteArray key = QFile::encodeName(dir.filePath("server.key"));
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key.constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test server's certificate");

    // Process-wide and never restored: writing to a client that hung up then fails with EPIPE
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Nonblocking, so the destructor's write cannot block. The byte written is never read, so the
    // pipe stays readable and every later poll sees it.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed");
    wakeRead = Fd(pipeFds[0]);
    wakeWrite = Fd(pipeFds[1]);

    listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 16) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    port = ntohs(addr.sin_port);

    thread = std::thread([this] { run(); });
}

// stopping is set before the wake byte is written: wait() checks it before every poll, and the
// byte interrupts a poll already under way.
TestServer::Impl::~Impl() {
    stopping = true;
    const char byte = 'x';
    [[maybe_unused]] const auto n = ::write(wakeWrite.get(), &byte, 1);
    if (thread.joinable())
        thread.join();
}

// Reports Stopped on a poll error or the wake byte, Ok when fd shows the requested events or
// POLLRDHUP, and Closed for any other event on fd. With yieldToNext, a pending connection on the
// listener also gives Closed.
TestServer::Impl::Io TestServer::Impl::wait(int fd, short events, bool yieldToNext) const {
    pollfd fds[3] = {{fd, events, 0}, {wakeRead.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
    for (;;) {
        if (stopping)
            return Io::Stopped;
        // With nfds 2 the listener entry is left out; run() calls this on the listener itself
        // without yieldToNext.
        const int r = ::poll(fds, yieldToNext ? 3 : 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents)
            return Io::Stopped;
        if (fds[0].revents & (events | POLLRDHUP))
            return Io::Ok;
        if (fds[0].revents || (yieldToNext && fds[2].revents))
            return Io::Closed; // POLLERR, POLLHUP, POLLNVAL, or the next client is knocking
    }
}

// Sleeps, but returns early when the server stops or the client hangs up.
TestServer::Impl::Io TestServer::Impl::pause(int fd, std::chrono::milliseconds ms) const {
    // With a 100 ms interval this sleeps 100 ms and returns Ok. Any event on the client (hang-up
    // or error) makes poll return early with r > 0, which gives Closed.
    pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wakeRead.get(), POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(ms.count()));
    if (stopping || fds[1].revents)
        return Io::Stopped;
    return r > 0 ? Io::Closed : Io::Ok;
}

// Waits until the client closes its side; with readPlain or ssl the incoming bytes are read and
// thrown away, otherwise they are left unread so that the client's sending stalls. A held connection
// is also given up when the next client connects: a client that gave up while its upload was stuck
// cannot get its FIN through the full receive window, so its hang-up may never be seen.
TestServer::Impl::Io TestServer::Impl::waitForHangUp(int fd, SSL* ssl, bool readPlain) const {
    for (;;) {
        // The reading modes wait for POLLIN; the stalling mode asks only for POLLRDHUP, so the
        // client's bytes stay unread.
        const Io io = wait(fd, static_cast<short>(ssl || readPlain ? POLLIN : POLLRDHUP), true);
        if (io != Io::Ok)
            return io;
        if (!ssl && !readPlain)
            return Io::Closed; // POLLRDHUP: the client is gone
        char buf[4096];
        if (ssl) {
            QByteArray sink;
            // Any non-Ok result from sslRead, including the client's clean close, ends the wait as
            // Closed.
            if (sslRead(ssl, fd, sink) != Io::Ok)
                return Io::Closed;
        } else {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return Io::Closed;
        }
    }
}

// The WANT cases wait for the socket and let the caller retry. Every other error, including a
// closed connection, clears this thread's OpenSSL error queue so that the next connection starts
// clean.
TestServer::Impl::Io TestServer::Impl::sslStep(SSL* ssl, int fd, int result) const {
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return wait(fd, POLLIN);
    case SSL_ERROR_WANT_WRITE:
        return wait(fd, POLLOUT);
    default:
        ERR_clear_error();
        return Io::Closed;
    }
}

// On the nonblocking socket the handshake returns WANT_READ or WANT_WRITE many times, so it is
// retried after each wait.
TestServer::Impl::Io TestServer::Impl::sslAccept(SSL* ssl, int fd) const {
    for (;;) {
        const int r = SSL_accept(ssl);
        if (r == 1)
            return Io::Ok;
        if (const Io io = sslStep(ssl, fd, r); io != Io::Ok)
            return io;
    }
}

// Appends what one SSL_read returns, at most 16384 bytes, and then returns; callers loop until
// they hold enough.
TestServer::Impl::Io TestServer::Impl::sslRead(SSL* ssl, int fd, QByteArray& into) const {
    char buf[16384];
    for (;;) {
        const int r = SSL_read(ssl, buf, sizeof buf);
        if (r > 0) {
            into.append(buf, r);
            return Io::Ok;
        }
        if (const Io io = sslStep(ssl, fd, r); io != Io::Ok)
            return io;
    }
}

// Pieces are capped at 1 MiB because SSL_write takes an int; a partial write advances data and
// retries with the rest.
TestServer::Impl::Io TestServer::Impl::sslWrite(SSL* ssl, int fd, const char* data, qsizetype size) const {
    while (size > 0) {
        const int piece = static_cast<int>(std::min<qsizetype>(size, 1 << 20));
        const int r = SSL_write(ssl, data, piece);
        if (r > 0) {
            data += r;
            size -= r;
            continue;
        }
        if (const Io io = sslStep(ssl, fd, r); io != Io::Ok)
            return io;
    }
    return Io::Ok;
}

// close_notify, then wait for the client to hang up before closing: closing with unread bytes
// would send a reset that can destroy the end of the reply on its way to the client.
void TestServer::Impl::closeGracefully(SSL* ssl, int fd) const {
    // Bounded to 100 reads with up to 5 s of waiting each; it also gives up at once on the wake
    // byte or when the next client knocks.
    SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);
    pollfd fds[3] = {{fd, POLLIN, 0}, {wakeRead.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
    char buf[4096];
    for (int rounds = 0; rounds < 100; ++rounds) {
        if (::poll(fds, 3, 5000) <= 0 || fds[1].revents || fds[2].revents)
            return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void TestServer::Impl::run() {
    // Ends only when wait returns Stopped; a failed accept4, e.g. a client already gone, just
    // waits again.
    while (wait(listener.get(), POLLIN) == Io::Ok) {
        Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() < 0)
            continue;
        // Counted before a reply is chosen, so connections() includes clients that never finish a
        // request.
        ++accepted;
        // The reply is copied out under the lock so that serve() runs without holding it; the
        // default reply is copied, not used up.
        Reply reply;
        {
            const std::lock_guard lock(mutex);
            if (queue.empty()) {
                reply = defaultReply;
            } else {
                reply = std::move(queue.front());
                queue.pop_front();
            }
        }
        try {
            // client closes its socket when this iteration ends, after serve returns; Reset
            // depends on that close.
            serve(client.get(), reply);
        } catch (...) {
            // Out of memory or the like: drop this connection, keep serving.
        }
    }
}

void TestServer::Impl::serve(int fd, const Reply& reply) {
    using Kind = Reply::Kind;
    // Reads and throws away the client's handshake bytes without answering, until the client hangs
    // up or the next one connects.
    if (reply.kind == Kind::NeverHandshake) {
        waitForHangUp(fd, nullptr, true);
        return;
    }
    const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || sslAccept(ssl.get(), fd) != Io::Ok)
        return;
    SSL* s = ssl.get();

    // The request head.
    QByteArray data;
    qsizetype headEnd = -1;
    // The buffer may already hold the first body bytes past the blank line; they are kept for the
    // body below.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (sslRead(s, fd, data) != Io::Ok)
            return;
    }
    RecordedRequest request;
    // A request line such as "POST /v1/chat/completions HTTP/1.1" splits into method, target and
    // version; each header line loses its trailing '\r'.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    bool expectContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or an empty name.
        if (colon <= 0)
            continue;
        Header h{line.left(colon), line.mid(colon + 1).trimmed()};
        // A later Content-Length overrides an earlier one; a non-numeric value converts to 0,
        // which gives an empty body.
        if (h.name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = h.value.toLongLong();
        if (h.name.compare("Expect", Qt::CaseInsensitive) == 0 &&
            h.value.compare("100-continue", Qt::CaseInsensitive) == 0)
            expectContinue = true;
        request.headers.append(std::move(h));
    }

    // Returns before any 100 Continue and before recording, so a stalled upload never shows in
    // requests().
    if (reply.kind == Kind::StallUpload) {
        waitForHangUp(fd, nullptr, false);
        return;
    }
    // 25 is the length of this literal: 8 for "HTTP/1.1", 13 for " 100 Continue", 4 for the two
    // CRLFs.
    if (expectContinue && sslWrite(s, fd, "HTTP/1.1 100 Continue\r\n\r\n", 25) != Io::Ok)
        return;

    // The body.
    data.remove(0, headEnd + 4);
    data.reserve(length);
    // Bytes beyond length are read but then discarded by left(length).
    while (data.size() < length) {
        if (sslRead(s, fd, data) != Io::Ok)
            return;
    }
    request.body = data.left(length);
    {
        const std::lock_guard lock(mutex);
        recorded.push_back(std::move(request));
    }

    switch (reply.kind) {
    case Kind::NeverAnswer:
        waitForHangUp(fd, s, false);
        return;
    case Kind::Reset: {
        // Linger on with a zero timeout makes close() discard unsent data and send RST.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return; // the caller's close() now sends RST
    }
    default:
        break;
    }

    // For CutOff, Content-Length still counts the whole body: with a 10-byte body and cutAfter 4,
    // the header says 10 but only 4 bytes follow.
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (reply.contentLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    // Reply headers follow the built-in ones with no check for duplicates.
    for (const Header& h : reply.headers)
        head += h.name + ": " + h.value + "\r\n";
    head += "\r\n";
    if (sslWrite(s, fd, head.constData(), head.size()) != Io::Ok)
        return;

    if (reply.kind == Kind::Trickle) {
        // A chunk of at least 1 makes the loop advance even for 0 or negative values. A pause
        // comes before every piece: 5 bytes with chunk 2 every 100 ms go out as 2, 2 and 1 bytes
        // at about 100, 200 and 300 ms.
        const qsizetype chunk = std::max<qsizetype>(1, reply.trickleChunk);
        for (qsizetype at = 0; at < reply.body.size(); at += chunk) {
            if (pause(fd, reply.trickleInterval) != Io::Ok ||
                sslWrite(s, fd, reply.body.constData() + at, std::min(chunk, reply.body.size() - at)) !=
                    Io::Ok)
                return;
        }
    } else {
        // cutAfter is clamped into 0 to the body size, so a negative or oversized value sends
        // nothing or everything.
        const qsizetype size = reply.kind == Kind::CutOff
                                   ? std::clamp<qsizetype>(reply.cutAfter, 0, reply.body.size())
                                   : reply.body.size();
        if (sslWrite(s, fd, reply.body.constData(), size) != Io::Ok)
            return;
    }
    // Only reached once the head and the whole chosen body have been written.
    closeGracefully(s, fd);
}

TestServer::TestServer(Certificate certificate)
    : d_(std::make_unique<Impl>(certificate)) {}

// Defined here, where Impl is complete; destroying it stops and joins the server thread.
TestServer::~TestServer() = default;

quint16 TestServer::port() const {
    return d_->port;
}

std::string TestServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(d_->port) + "/v1";
}

std::string TestServer::caFile() const {
    // The file lives in the server's temporary folder and goes away with the server.
    return QFile::encodeName(d_->dir.filePath("ca.pem")).toStdString();
}

// The reply of a connection already accepted is fixed, so a reply enqueued now goes to a later
// connection.
void TestServer::enqueue(Reply reply) {
    const std::lock_guard lock(d_->mutex);
    d_->queue.push_back(std::move(reply));
}

void TestServer::setDefaultReply(Reply reply) {
    const std::lock_guard lock(d_->mutex);
    d_->defaultReply = std::move(reply);
}

// The default reply and the connection count are kept.
void TestServer::reset() {
    const std::lock_guard lock(d_->mutex);
    d_->queue.clear();
    d_->recorded.clear();
}

std::vector<RecordedRequest> TestServer::requests() const {
    const std::lock_guard lock(d_->mutex);
    return d_->recorded;
}

// Atomic load; it can grow while the caller reads it.
int TestServer::connections() const {
    return d_->accepted;
}

} // namespace testsupport
