#pragma once

// Stand-ins for a database server that stops answering, for the ledger's time-outs and the
// program's stop signals. Plain TCP on 127.0.0.1, each on its own thread; they speak no Firebird
// protocol of their own.
//
//   testsupport::SilentServer silent;                         // accepts, never answers
//   QStringLiteral("127.0.0.1/%1:/any.fdb").arg(silent.port())
//
//   testsupport::StallingProxy proxy("127.0.0.1", 3050);      // forwards to the real server ...
//   proxy.stall();                                            // ... until told to stop
//
// A stalled connection stays open and silent both ways, as behind a network that drops everything
// without a reset. The destructors close every connection and return promptly.

#include <QString>

#include <atomic>
#include <memory>

namespace testsupport {

class SilentServer {
public:
    enum class Kind {
        Accepts,   // completes the handshake and takes the connection, then never sends a byte
        QueueFull, // its queue is full, so a client's handshake never completes
    };

    // Throws std::runtime_error when no port can be opened.
    explicit SilentServer(Kind kind = Kind::Accepts);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    [[nodiscard]] quint16 port() const;
    // Bytes the clients have sent (Accepts): more than zero once a client has asked something.
    [[nodiscard]] qint64 bytesReceived() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class StallingProxy {
public:
    enum class Stall {
        WhenTold,         // forwards until stall()
        AfterFirstAnswer, // each connection stalls once the server's first answer has been forwarded
    };

    // Forwards every connection to host:port, both ways. Throws std::runtime_error when no port can
    // be opened.
    StallingProxy(const QString& host, quint16 port, Stall when = Stall::WhenTold);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    [[nodiscard]] quint16 port() const;
    // From now on nothing more is forwarded on any connection, and a new connection is held without
    // reaching the server. A client that hangs up never closes the server's side: what runs there
    // goes on until the server ends it.
    void stall();
    // Connections made from now on are forwarded again; stalled ones stay stalled.
    void resume();
    // Connections accepted so far.
    [[nodiscard]] int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace testsupport
