#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace ledger {

class Connection;
namespace detail {
class FetchObserver;
class QueryAccess;
} // namespace detail

enum class FieldKind {
    Text, // plain text (CHAR, VARCHAR)
    Integer,
    Float, // floating point and scaled numerics
    Date,
    Time,
    DateTime,
    Boolean,
    Blob, // binary large object
    Memo, // text large object
};

[[nodiscard]] constexpr bool isLargeObject(FieldKind kind) noexcept {
    return kind == FieldKind::Blob || kind == FieldKind::Memo;
}

// A field a query exposes: the column of the same name, read as this kind.
struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // characters for text, 0 otherwise
};

class Query;

// A view of one field of a query's current row. Valid while the query stays open.
class Field {
public:
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString displayLabel() const;
    [[nodiscard]] FieldKind kind() const;
    [[nodiscard]] int size() const;

    [[nodiscard]] bool isNull() const;
    // Empty for null; CHAR values lose their trailing pad spaces.
    [[nodiscard]] QString asString() const;
    // Null is 0; dates count days from 1899-12-30. Throws ledger::Error for text that is no number.
    [[nodiscard]] double asDouble() const;
    // Null is 1899-12-30 00:00. Throws ledger::Error for text that is no date. Times carry no zone (UTC).
    [[nodiscard]] QDateTime asDateTime() const;
    // The whole content of a large object (empty for null). Throws for other kinds.
    [[nodiscard]] QByteArray blobBytes() const;

private:
    friend class Query;
    Field(const Query* query, int index)
        : query_(query)
        , index_(index) {}
    const Query* query_;
    int index_;
};

// One statement with named parameters (":name", matched without regard to case) that reads up to
// rowLimit() rows into memory when opened. The connection must outlive the query.
class Query {
public:
    static constexpr int kFetchBlock = 100000;

    // Without declared fields every column of the statement is a field, in statement order.
    Query(Connection& connection, QString sql, std::vector<FieldDef> fields = {});
    ~Query();
    Query(Query&& other) noexcept;
    Query& operator=(Query&& other) noexcept;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    [[nodiscard]] const QString& sql() const noexcept;
    [[nodiscard]] QStringList parameterNames() const;

    // Binds every parameter of that name (any case) to the day at 00:00. Throws if there is none.
    void setDate(QStringView paramName, QDate day);
    void setDateTime(QStringView paramName, const QDateTime& value);
    void setNull(QStringView paramName);

    // Connects if needed, runs the statement in a read-only transaction and fetches the first block.
    // Opening an open query does nothing. Throws ledger::Error with the server's message.
    void open();
    void close() noexcept;
    [[nodiscard]] bool isOpen() const noexcept;

    // Rows of the first fetch block (at most kFetchBlock).
    [[nodiscard]] int rowCount() const noexcept;
    bool first() noexcept;
    bool next() noexcept;
    [[nodiscard]] bool eof() const noexcept;
    [[nodiscard]] int currentRow() const noexcept;

    // Fields in declared order; known once the query has been opened, or declared up front.
    [[nodiscard]] int fieldCount() const noexcept;
    [[nodiscard]] Field field(int index) const;
    [[nodiscard]] std::optional<Field> findField(QStringView name) const;

    // The statement gave rows past the fetch block at the last open (still known after close()).
    [[nodiscard]] bool hasMoreRows() const noexcept;

    // The fetch block size; lower it only in tests and tools.
    void setRowLimit(int limit) noexcept;
    [[nodiscard]] int rowLimit() const noexcept;

private:
    friend class Field;
    friend class Connection;
    friend class detail::QueryAccess;
    struct Impl;
    static void closeImpl(Impl& d) noexcept;
    void open(detail::FetchObserver* observer);
    void openOnce(detail::FetchObserver* observer);
    std::unique_ptr<Impl> d_;
};

// The ledger statement (report kind "Trial Balance") with its five declared fields.
[[nodiscard]] Query makeLedgerQuery(Connection& connection);
// The stock statement over the PROCUBE procedure with its eleven declared fields.
[[nodiscard]] Query makeStockQuery(Connection& connection);

[[nodiscard]] QString ledgerStatement();
[[nodiscard]] QString stockStatement();

} // namespace ledger
