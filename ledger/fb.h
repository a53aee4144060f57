#pragma once

// Private to the ledger libraries: the classic Firebird client API behind small RAII owners.
// https://firebirdsql.org/file/documentation/html/en/refdocs/fblangref30/ (API: InterBase 6 API Guide)
// What only writes (creating and dropping databases, write transactions, writing large objects) is
// defined in fb_write.cpp, part of ledger_writer, so the program's read library cannot write.

#include "ledger/connection.h"
#include "ledger/error.h"

#include <ibase.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ledger::detail {

constexpr unsigned short kDialect = 1;

using Status = ISC_STATUS_ARRAY;

[[noreturn]] void raise(const ISC_STATUS* status);
inline void check(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0)
        raise(status);
}

// Point the embedded engine at a lock folder this user can write, before the first client call.
void prepareEnvironment();

// True for a database string that the in-process engine opens (no "host:" or "host/port:" prefix).
bool isEmbeddedPath(const QString& database);

// The server a database string names over TCP.
struct ServerAddress {
    QString host;
    unsigned short port = 0; // 0 for a service name this machine does not know
    QString service;         // the port as written, or Firebird's default service

    // "host:port", as messages name the server.
    [[nodiscard]] QString display() const;
};

// The server of a "host:path", "host/port:path" or "inet://host:port/path" string (an IPv6 host in
// brackets), the port defaulting to Firebird's 3050; none for a path the in-process engine opens.
[[nodiscard]] std::optional<ServerAddress> serverAddress(const QString& database);

// Database parameter block for attaching or creating.
QByteArray buildDpb(const ConnectionParams& params, const QByteArray& lcCtype, int pageSize = 0,
                    bool create = false);

class Attachment {
public:
    Attachment() = default;
    ~Attachment() { reset(); }
    Attachment(Attachment&& o) noexcept
        : h_(std::exchange(o.h_, 0)) {}
    Attachment& operator=(Attachment&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, 0);
        }
        return *this;
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    static Attachment attach(const QString& database, const QByteArray& dpb);
    static Attachment create(const QString& database, const QByteArray& dpb); // fb_write.cpp
    void dropDatabase();                                                      // fb_write.cpp
    isc_db_handle* handle() noexcept { return &h_; }
    explicit operator bool() const noexcept { return h_ != 0; }
    void reset() noexcept;

private:
    isc_db_handle h_ = 0;
};

class Transaction {
public:
    Transaction() = default;
    ~Transaction() { rollback(); }
    Transaction(Transaction&& o) noexcept
        : h_(std::exchange(o.h_, 0)) {}
    Transaction& operator=(Transaction&& o) noexcept {
        if (this != &o) {
            rollback();
            h_ = std::exchange(o.h_, 0);
        }
        return *this;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    static Transaction startRead(Attachment& db);
    static Transaction startWrite(Attachment& db); // fb_write.cpp
    void commit();                                 // fb_write.cpp
    void rollback() noexcept;
    isc_tr_handle* handle() noexcept { return &h_; }
    explicit operator bool() const noexcept { return h_ != 0; }

private:
    static Transaction start(Attachment& db, const char* tpb, short length);
    isc_tr_handle h_ = 0;
};

// An XSQLDA with room for n variables and the buffers they point at.
class Sqlda {
public:
    explicit Sqlda(int n = 1);
    XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(raw_.get()); }
    const XSQLDA* get() const noexcept { return reinterpret_cast<const XSQLDA*>(raw_.get()); }
    XSQLVAR& var(int i) noexcept { return get()->sqlvar[i]; }
    const XSQLVAR& var(int i) const noexcept { return get()->sqlvar[i]; }
    int count() const noexcept { return get()->sqld; }
    // Points every variable at its own slot of one buffer, sized by its sqltype/sqllen.
    void allocateBuffers();

private:
    std::unique_ptr<char[]> raw_;
    std::vector<char> data_;
    std::vector<short> nulls_;
};

class Statement {
public:
    Statement() = default;
    ~Statement() { drop(); }
    Statement(Statement&& o) noexcept
        : h_(std::exchange(o.h_, 0)) {}
    Statement& operator=(Statement&& o) noexcept {
        if (this != &o) {
            drop();
            h_ = std::exchange(o.h_, 0);
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    static Statement prepare(Attachment& db, Transaction& tr, const QByteArray& sql, Sqlda& out);
    void describeOutput(Sqlda& out);
    void describeInput(Sqlda& in);
    isc_stmt_handle* handle() noexcept { return &h_; }
    void drop() noexcept;

private:
    isc_stmt_handle h_ = 0;
};

class Blob {
public:
    Blob() = default;
    ~Blob() { cancel(); }
    Blob(Blob&& o) noexcept
        : h_(std::exchange(o.h_, 0)) {}
    Blob& operator=(Blob&&) = delete;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    static QByteArray readAll(Attachment& db, Transaction& tr, ISC_QUAD id);
    static ISC_QUAD write(Attachment& db, Transaction& tr, const QByteArray& bytes); // fb_write.cpp
    void cancel() noexcept;

private:
    isc_blob_handle h_ = 0;
};

// fb_cancel_operation with one of the fb_cancel_* options on a handle value; the status is not kept,
// as Firebird refuses a cancel when nothing runs and the caller has nothing to do about it.
void cancelOperation(isc_db_handle handle, unsigned short option) noexcept;

// The error a call stopped by fb_cancel_raise gives, for a cancel noticed between calls.
[[noreturn]] void raiseCancelled();

// Firebird keeps dates as days since 1858-11-17 and times in 1/10000 s.
constexpr qint64 kMjdOffset = 2400001;
inline QDate decodeDate(ISC_DATE d) {
    return QDate::fromJulianDay(d + kMjdOffset);
}
inline QTime decodeTime(ISC_TIME t) {
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10));
}
inline ISC_DATE encodeDate(QDate d) {
    return static_cast<ISC_DATE>(d.toJulianDay() - kMjdOffset);
}
inline ISC_TIME encodeTime(QTime t) {
    return static_cast<ISC_TIME>(t.msecsSinceStartOfDay()) * 10u;
}

} // namespace ledger::detail
