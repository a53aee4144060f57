/*
 * Two loopback TCP servers built on one pattern: a listening socket on a port the kernel picks,
 * and a worker thread blocked in poll() over an eventfd, the listener and the connections it has
 * accepted. SilentServer accepts connections, then reads and counts whatever arrives without ever
 * answering; in its QueueFull form it starts no thread and instead fills the listener's only queue
 * slot with a connection of its own. StallingProxy pairs each accepted client with a connection to
 * the real server and copies data both ways until a stall flag stops it reading either side; the
 * flag is set by stall() from another thread under a mutex, and both sockets stay open. Destroying
 * either object sets the worker's stop flag, rings the eventfd and joins the thread before any
 * socket is closed.
 */
#include "tests/support/fake_database_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

// One descriptor, closed with its owner.
struct Socket {
    int fd = -1;
    Socket() = default;
    explicit Socket(int owned) noexcept
        : fd(owned) {}
    Socket(Socket&& o) noexcept
        : fd(o.fd) {
        o.fd = -1;
    }
    // Swapping hands the old descriptor to the moved-from object, whose destructor then closes it.
    Socket& operator=(Socket&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in loopback(quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// A listening socket on 127.0.0.1 and a free port.
Socket listenOnLoopback(int backlog, quint16& port) {
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads which one it
    // chose. Any failed step throws with errno's text.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (s.fd < 0 || ::bind(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.fd, backlog) != 0 || ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    port = ntohs(addr.sin_port);
    return s;
}

Socket connectTo(const QString& host, quint16 port) {
    sockaddr_in addr = loopback(port);
    // The loopback address set above is overwritten by inet_pton, so host must be a dotted IPv4
    // address. A name such as localhost fails and yields an empty Socket.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr) != 1)
        return {};
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed connect returns an empty Socket, which closes the descriptor; a failed socket()
    // call returns its -1 as is. The connect blocks until it succeeds or fails.
    if (s.fd >= 0 && ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return {};
    return s;
}

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. Partial
        // sends loop on the rest, EINTR retries, and a zero-byte send counts as failure.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Wakes a thread out of poll().
struct Wake {
    // A non-blocking eventfd: ring adds one to its counter, which makes it readable, and drain
    // reads the counter back to zero so poll() can block again.
    Socket event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    void ring() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(event.fd, &one, sizeof one);
    }
    void drain() const {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(event.fd, &value, sizeof value);
    }
};

// The thread of a server: runs until stop(), which wakes it out of poll() to see that.
struct Worker {
    Wake wake;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void stop() {
        // The flag is set before the ring, so the loop sees it at its next check once it wakes.
        stopping = true;
        wake.ring();
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

// ---- SilentServer ----

struct SilentServer::Impl {
    quint16 port = 0;
    Socket listener;
    Socket filler; // Kind::QueueFull: the one connection the queue holds
    std::atomic<qint64> received{0};
    Worker worker;

    void run() {
        std::vector<Socket> clients;
        while (!worker.stopping) {
            // Slot 0 is the wake descriptor, slot 1 the listener, and each slot i from 2 on
            // belongs to clients[i - 2].
            std::vector<pollfd> fds{{worker.wake.event.fd, POLLIN, 0}, {listener.fd, POLLIN, 0}};
            for (const Socket& c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                clients.emplace_back(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
            // Reads what clients send, so they never wait to send it, and answers nothing.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    received += n;
                else if (n == 0 || errno != EINTR)
                    clients[i - 2] = Socket(); // hung up: forget it
            }
            std::erase_if(clients, [](const Socket& c) { return c.fd < 0; });
        }
    }
};

SilentServer::SilentServer(Kind kind)
    : d_(std::make_unique<Impl>()) {
    if (kind == Kind::QueueFull) {
        // A backlog of 0 still queues one connection: the filler takes that place, so the kernel drops
        // every later handshake and the client's connect waits for an answer that never comes.
        d_->listener = listenOnLoopback(0, d_->port);
        d_->filler = connectTo(QStringLiteral("127.0.0.1"), d_->port);
        if (d_->filler.fd < 0)
            throw std::runtime_error("cannot fill the listener's queue");
        // No worker thread is started here. In the destructor, stop() only rings the eventfd,
        // because the thread is not joinable.
        return;
    }
    d_->listener = listenOnLoopback(16, d_->port);
    // The thread starts only after the listener is open and the port is known.
    d_->worker.thread = std::thread([this] { d_->run(); });
}

SilentServer::~SilentServer() {
    d_->worker.stop();
}

quint16 SilentServer::port() const {
    return d_->port;
}

qint64 SilentServer::bytesReceived() const {
    // The counter is atomic, so the test's thread can read it while the worker adds to it.
    return d_->received;
}

// ---- StallingProxy ----

struct StallingProxy::Impl {
    QString host;
    quint16 serverPort = 0;
    Stall when = Stall::WhenTold;
    quint16 port = 0;
    Socket listener;
    // accept() reads this without the lock to decide whether a new pair reaches the server;
    // resume() clears it.
    std::atomic<bool> stalled{false};
    // Counts every accepted client, including ones dropped because the server could not be
    // reached.
    std::atomic<int> accepted{0};
    Worker worker;

    struct Pair {
        Socket client;
        Socket server; // none for a connection held while stalled
        bool stalled = false;
        bool clientGone = false; // the client hung up; the server's side stays open
    };
    std::mutex mutex; // guards the pairs against stall() from another thread
    std::vector<Pair> pairs;

    void accept() {
        Socket client(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.fd < 0)
            return;
        ++accepted;
        Pair pair;
        pair.client = std::move(client);
        // A connection accepted while stalled gets no server side and is never polled, so it stays
        // open and silent.
        pair.stalled = stalled;
        if (!pair.stalled) {
            pair.server = connectTo(host, serverPort);
            // Returning here drops the client Socket, which closes it.
            if (pair.server.fd < 0)
                return; // the server is down: the client sees the connection closed
        }
        const std::lock_guard lock(mutex);
        pairs.push_back(std::move(pair));
    }

    // Forwards one chunk; false when either side is gone for good.
    bool forward(Pair& p, bool fromServer) {
        char buffer[65536];
        const int from = fromServer ? p.server.fd : p.client.fd;
        const int to = fromServer ? p.client.fd : p.server.fd;
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0) {
            if (fromServer)
                return false; // the server closed: so does the client's side
            // The pair is marked instead of closed. The server side stays open and is still read,
            // but nothing more is read from the client.
            p.clientGone = true;
            return true;
        }
        if (p.clientGone)
            return true; // what the server still sends goes nowhere
        // A failed write towards the server ends the pair; a failed write towards the client only
        // marks the client gone.
        if (!writeAll(to, buffer, n)) {
            if (!fromServer)
                return false;
            p.clientGone = true;
        }
        // With AfterFirstAnswer the first chunk read from the server is still delivered, and then
        // the pair stops forwarding in both directions.
        if (fromServer && when == Stall::AfterFirstAnswer)
            p.stalled = true;
        return true;
    }

    void run() {
        while (!worker.stopping) {
            std::vector<pollfd> fds{{worker.wake.event.fd, POLLIN, 0}, {listener.fd, POLLIN, 0}};
            {
                const std::lock_guard lock(mutex);
                for (const Pair& p : pairs) {
                    const bool live = !p.stalled && p.server.fd >= 0;
                    // poll() ignores negative descriptors, so stalled or serverless pairs, and the
                    // client side of a pair whose client is gone, keep their slots without waking
                    // the loop. Pair k always occupies slots 2 + 2k and 3 + 2k.
                    fds.push_back({live && !p.clientGone ? p.client.fd : -1, POLLIN, 0});
                    fds.push_back({live ? p.server.fd : -1, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            // stall() and resume() ring without stopping the loop, so the eventfd must be drained,
            // or poll() would keep returning at once.
            if (fds[0].revents)
                worker.wake.drain();
            // accept() only appends and only this thread removes pairs, so the slots built above
            // still match the first pairs in the vector.
            if (fds[1].revents & POLLIN)
                accept();
            const std::lock_guard lock(mutex);
            for (std::size_t i = 2; i + 1 < fds.size(); i += 2) {
                Pair& p = pairs[(i - 2) / 2];
                // p.stalled is read again under the lock because stall() may have run since the
                // slots were built.
                if (fds[i].revents && !p.stalled && !forward(p, false))
                    p = Pair();
                // The client check skips the server side when the client side has just reset the
                // pair.
                if (p.client.fd >= 0 && fds[i + 1].revents && !p.stalled && !forward(p, true))
                    p = Pair();
            }
            // A reset pair has no client descriptor, and its sockets were closed by the reset, so
            // removing it here closes nothing more.
            std::erase_if(pairs, [](const Pair& p) { return p.client.fd < 0; });
        }
    }
};

StallingProxy::StallingProxy(const QString& host, quint16 port, Stall when)
    : d_(std::make_unique<Impl>()) {
    d_->host = host;
    d_->serverPort = port;
    d_->when = when;
    d_->listener = listenOnLoopback(16, d_->port);
    d_->worker.thread = std::thread([this] { d_->run(); });
}

StallingProxy::~StallingProxy() {
    d_->worker.stop();
}

quint16 StallingProxy::port() const {
    return d_->port;
}

// Marks the flag for new connections and every existing pair under the lock, then wakes the loop
// so it rebuilds its poll set without the stalled descriptors.
void StallingProxy::stall() {
    {
        const std::lock_guard lock(d_->mutex);
        d_->stalled = true;
        for (Impl::Pair& p : d_->pairs)
            p.stalled = true;
    }
    d_->worker.wake.ring();
}

void StallingProxy::resume() {
    // Only new connections see the cleared flag; existing pairs keep their own stalled flag set.
    d_->stalled = false;
    d_->worker.wake.ring();
}

int StallingProxy::connections() const {
    return d_->accepted;
}

} // namespace testsupport
