#pragma once

#include "ledger/connection.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <variant>
#include <vector>

namespace ledger {

enum class ForcedWrites { On, Off };

// Creates an empty dialect 1 database (default character set NONE) and detaches. Forced writes off
// suits databases that can be made again (demo, tests): loading them is then many times faster.
void createDatabase(const ConnectionParams& params, int pageSize = 8192,
                    ForcedWrites writes = ForcedWrites::On);
// Removes a database and its file; no other attachment may be open.
void dropDatabase(const ConnectionParams& params);

// A value for a statement parameter. Text goes out in the connection's code page; a byte array fills
// a large object (or is sent as raw bytes to a text parameter).
using Value = std::variant<std::monostate, qint64, double, QString, QDate, QDateTime, QByteArray>;

// A read-write attachment for building databases: the demo generator and test fixtures. The window
// never uses it. Work runs in one transaction until commit(); the destructor rolls back what is left.
class Writer {
public:
    explicit Writer(const ConnectionParams& params);
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // One statement without parameters; DDL becomes visible after commit().
    void execute(QStringView sql);
    // Statements separated by ";" (or the terminator chosen with SET TERM), committing after each
    // DDL statement. Comments and quoted text are respected.
    void executeScript(QStringView script);
    // Commits and starts a new transaction.
    void commit();

    // A prepared statement with "?" parameters, run many times.
    class Prepared {
    public:
        ~Prepared();
        Prepared(Prepared&&) noexcept;
        Prepared& operator=(Prepared&&) noexcept;
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        void execute(const std::vector<Value>& values);

    private:
        friend class Writer;
        struct Impl;
        explicit Prepared(std::unique_ptr<Impl> d);
        std::unique_ptr<Impl> d_;
    };
    [[nodiscard]] Prepared prepare(QStringView sql);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Splits a script into statements (handles SET TERM, comments and quotes); exposed for tests.
[[nodiscard]] std::vector<QString> splitScript(QStringView script);

} // namespace ledger
