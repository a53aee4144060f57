#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace ledger {

// Where and as whom to connect. A plain path opens the database in-process (embedded engine, no
// server); "host:path" and "host/port:path" go over TCP (port 3050 unless given).
struct ConnectionParams {
    QString database;
    QString user;
    QString password;
    // 8-bit code page of text columns declared without a character set (NONE).
    QString codePage = QStringLiteral("WIN1256");
    // Over TCP only (zero: no limit). How long attaching may take, and how long a statement, or the
    // detach, may wait for the server without a call returning. Past either, the call ends with a
    // ledger::Error that says which limit was reached.
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds readTimeout{120};
};

class Query;

// Owner of one Firebird attachment. Opens lazily: the first query that needs it connects.
// Statements run in read-only transactions with SQL dialect 1. Used from one thread, except for
// cancelOperation().
class Connection {
public:
    explicit Connection(ConnectionParams params);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] bool isOpen() const noexcept;
    // Attaches if not attached yet. Throws ledger::Error with the server's message.
    void open();
    // Detaches; queries still open on this connection are closed first. Never throws.
    void close() noexcept;
    // Takes effect on the next open(); callers close first, as the window does on show.
    void setDatabase(const QString& database);
    [[nodiscard]] QString database() const;
    // The connect limit takes effect on the next open(), the read limit on the next statement.
    void setTimeouts(std::chrono::seconds connect, std::chrono::seconds read);
    // True when the database string is a local path that the in-process engine opens.
    [[nodiscard]] bool isEmbedded() const;
    [[nodiscard]] const ConnectionParams& params() const noexcept;

    // Stops the statement running on this attachment from any thread (Firebird's fb_cancel_operation);
    // the running call then throws ledger::Error with cancelled() true. Does nothing when not attached.
    // Thread-safe; never throws. A statement runs for the length of its Query::open(): one still
    // attaching stops once attached; between statements, and while an open query's rows are read, a
    // cancel does nothing. The connection must outlive the call.
    void cancelOperation() noexcept;
    // Gives the connection up, from any thread: the statement under way is cancelled, and over TCP the
    // sockets of an attach under way or of the attachment are shut down, so a call blocked on a server
    // that does not answer returns at once. That call, and every later open() or statement, throws
    // ledger::Error with cancelled() true; close() still detaches. Thread-safe; never throws. The
    // connection must outlive the call.
    void abandon() noexcept;

private:
    friend class Query;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace ledger
