#include "ledger/query.h"

#include "ledger/codepage.h"
#include "ledger/connection_p.h"
#include "ledger/fb.h"
#include "ledger/field_value.h"
#include "ledger/named_parameters.h"
#include "ledger/query_p.h"
#include "ledger/row_store.h"

#include <algorithm>
#include <cstring>
#include <variant>

namespace ledger {

using namespace detail;

struct Query::Impl {
    Connection::Impl* connection = nullptr; // survives moves of the Connection object
    QString sql;
    ParsedStatement parsed;
    std::vector<FieldDef> declared;
    // One value per placeholder; monostate is SQL NULL.
    std::vector<std::variant<std::monostate, QDateTime>> params;
    int rowLimit = kFetchBlock;

    bool open = false;
    Transaction transaction;
    Attachment* attachment = nullptr; // the connection's, while open
    std::vector<Column> columns;
    RowStore store;
    int rows = 0;
    int current = 0;
    bool more = false; // the last fetch stopped at the limit with rows left; kept after close
    const CodePage* codePage = nullptr;

    // Large objects of the current fetch, read in its transaction.
    struct Blobs final : BlobReader {
        explicit Blobs(Impl* d)
            : d_(d) {}
        QByteArray readBlob(Cell id) const override {
            ISC_QUAD quad;
            std::memcpy(&quad, id.data, sizeof quad);
            return Blob::readAll(*d_->attachment, d_->transaction, quad);
        }
        Impl* d_;
    } blobs{this};

    const Column& column(int i) const { return columns[static_cast<std::size_t>(i)]; }
    Cell cell(int i) const {
        if (!open || current < 0 || current >= rows)
            throw Error(QStringLiteral("No current row"));
        return store.cell(static_cast<std::size_t>(current), i);
    }

    std::vector<std::size_t> paramIndexes(QStringView name) const {
        const QString key = parameterKey(name);
        std::vector<std::size_t> out;
        for (qsizetype i = 0; i < parsed.parameters.size(); ++i)
            if (parsed.parameters[i] == key)
                out.push_back(static_cast<std::size_t>(i));
        if (out.empty())
            throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
        return out;
    }

    void fetch(Statement& stmt, Sqlda& out, FetchObserver* observer);
};

void Query::Impl::fetch(Statement& stmt, Sqlda& out, FetchObserver* observer) {
    std::size_t maxRow = 0;
    for (const Column& c : columns)
        maxRow += RowStore::cellSize(static_cast<std::size_t>(out.var(c.sourceIndex).sqllen));
    CancelSwitch& cancel = connection->cancel;
    Status st{};
    // Every path out, a failure included, ends the observer's reading before the rows can be dropped.
    struct Finish {
        FetchObserver* observer;
        ~Finish() {
            if (observer)
                observer->finished();
        }
    } finish{observer};
    if (observer)
        observer->started(columns, *codePage);
    // Rows go to the observer in batches: often enough that it keeps pace, seldom enough that
    // handing them over costs nothing next to the fetch.
    constexpr int kBatch = 128;
    int reported = 0;
    more = false;
    while (rows < rowLimit) {
        // A cancel between two fetches finds no call running, and Firebird would ignore it.
        cancel.check();
        const ISC_STATUS rc = isc_dsql_fetch(st, stmt.handle(), kDialect, out.get());
        if (rc == 100)
            break;
        check(st);
        char* dst = store.beginRow(maxRow);
        for (const Column& c : columns)
            dst = RowStore::putCell(dst, fetchedCell(c, out.var(c.sourceIndex)));
        store.endRow(dst);
        ++rows;
        if (observer && rows - reported == kBatch) {
            observer->fetched(store.rowStarts() + reported, kBatch);
            reported = rows;
        }
    }
    if (observer && rows > reported)
        observer->fetched(store.rowStarts() + reported, static_cast<std::size_t>(rows - reported));
    // One fetch past a full block tells whether the statement had more, so that only then is the
    // rest counted.
    if (rows == rowLimit) {
        cancel.check();
        const ISC_STATUS rc = isc_dsql_fetch(st, stmt.handle(), kDialect, out.get());
        if (rc != 100)
            check(st);
        more = rc != 100;
    }
}

Query::Query(Connection& connection, QString sql, std::vector<FieldDef> fields)
    : d_(std::make_unique<Impl>()) {
    d_->connection = connection.d_.get();
    d_->sql = std::move(sql);
    d_->parsed = rewriteNamedParameters(d_->sql);
    d_->declared = std::move(fields);
    d_->params.resize(static_cast<std::size_t>(d_->parsed.parameters.size()));
    for (const FieldDef& f : d_->declared) {
        Column c;
        c.def = f;
        d_->columns.push_back(c);
    }
}

Query::~Query() {
    close();
}

Query::Query(Query&& other) noexcept = default;

Query& Query::operator=(Query&& other) noexcept {
    if (this != &other) {
        close();
        d_ = std::move(other.d_);
    }
    return *this;
}

const QString& Query::sql() const noexcept {
    return d_->sql;
}

QStringList Query::parameterNames() const {
    QStringList names;
    for (const QString& p : d_->parsed.parameters)
        if (!names.contains(p))
            names.append(p);
    return names;
}

void Query::setDate(QStringView paramName, QDate day) {
    setDateTime(paramName, QDateTime(day, QTime(0, 0), Qt::UTC));
}

void Query::setDateTime(QStringView paramName, const QDateTime& value) {
    for (std::size_t i : d_->paramIndexes(paramName))
        d_->params[i] = value;
}

void Query::setNull(QStringView paramName) {
    for (std::size_t i : d_->paramIndexes(paramName))
        d_->params[i] = std::monostate{};
}

namespace {

// The attachment is gone: the server restarted or shut the database, an administrator ended it,
// or the network dropped it.
bool connectionLost(const Error& e) {
    for (const long code : e.codes())
        if (code == isc_att_shutdown || code == isc_network_error || code == isc_net_read_err ||
            code == isc_net_write_err || code == isc_lost_db_connection || code == isc_shutdown)
            return true;
    return false;
}

} // namespace

void Query::open() {
    open(nullptr);
}

void Query::open(FetchObserver* observer) {
    if (!d_ || d_->open)
        return;
    Connection::Impl& conn = *d_->connection;
    const CancelSwitch::Running running(conn.cancel);
    const bool wasAttached = static_cast<bool>(conn.attachment);
    try {
        openOnce(observer);
    } catch (const Error& e) {
        conn.watchdog.throwIfReached(); // a server past its limit is not asked again
        if (!wasAttached || !connectionLost(e))
            throw;
        // An attachment lost since the last statement would fail every later one too: detach what
        // is left and read once more on a fresh attachment (the read changes nothing, so it is safe).
        conn.detach();
        conn.watchdog.guard([this, observer] { openOnce(observer); });
    }
}

void Query::openOnce(FetchObserver* observer) {
    Impl& d = *d_;
    Connection::Impl& conn = *d.connection;
    conn.open();
    conn.cancel.check(); // a cancel that came while attaching
    d.codePage = &CodePage::byName(conn.params.codePage);

    Transaction tr = Transaction::startRead(conn.attachment);
    Sqlda out(32);
    Statement stmt = Statement::prepare(conn.attachment, tr, d.parsed.sql.toUtf8(), out);
    if (out.get()->sqld > out.get()->sqln) {
        out = Sqlda(out.get()->sqld);
        stmt.describeOutput(out);
    }
    out.allocateBuffers();

    // Parameters go in as timestamps; the server converts them to whatever the statement expects.
    const int nparams = static_cast<int>(d.params.size());
    Sqlda in(nparams);
    std::vector<ISC_TIMESTAMP> stamps(d.params.size());
    std::vector<short> nulls(d.params.size());
    in.get()->sqld = static_cast<ISC_SHORT>(nparams);
    for (int i = 0; i < nparams; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        XSQLVAR& v = in.var(i);
        v.sqltype = SQL_TIMESTAMP + 1;
        v.sqllen = sizeof(ISC_TIMESTAMP);
        v.sqldata = reinterpret_cast<char*>(&stamps[idx]);
        v.sqlind = &nulls[idx];
        if (const auto* dt = std::get_if<QDateTime>(&d.params[idx])) {
            stamps[idx].timestamp_date = encodeDate(dt->date());
            stamps[idx].timestamp_time = encodeTime(dt->time());
        } else {
            nulls[idx] = -1;
        }
    }

    // Map fields to columns before running anything.
    std::vector<Column> columns = mapColumns(out, d.declared);

    conn.cancel.check();
    Status st{};
    isc_dsql_execute(st, tr.handle(), stmt.handle(), kDialect, nparams > 0 ? in.get() : nullptr);
    check(st);

    d.columns = std::move(columns);
    d.store.clear();
    d.rows = 0;
    d.current = 0;
    if (out.count() > 0) {
        try {
            d.fetch(stmt, out, observer);
            conn.cancel.check(); // one that landed as the last fetch ended
        } catch (...) {
            d.store.clear();
            d.rows = 0;
            throw;
        }
    }
    stmt.drop();
    d.transaction = std::move(tr);
    d.attachment = &conn.attachment;
    d.open = true;
    conn.openQueries.push_back(&d);
}

void Query::closeImpl(Impl& d) noexcept {
    if (!d.open)
        return;
    d.open = false;
    d.transaction.rollback();
    d.store.clear();
    d.rows = 0;
    d.current = 0;
    auto& list = d.connection->openQueries;
    list.erase(std::remove(list.begin(), list.end(), &d), list.end());
}

void Query::close() noexcept {
    if (d_)
        closeImpl(*d_);
}

bool Query::isOpen() const noexcept {
    return d_ && d_->open;
}

int Query::rowCount() const noexcept {
    return d_ && d_->open ? d_->rows : 0;
}

bool Query::first() noexcept {
    d_->current = 0;
    return !eof();
}

bool Query::next() noexcept {
    if (d_->current < d_->rows)
        ++d_->current;
    return !eof();
}

bool Query::eof() const noexcept {
    return !d_->open || d_->current >= d_->rows;
}

int Query::currentRow() const noexcept {
    return d_->current;
}

int Query::fieldCount() const noexcept {
    return static_cast<int>(d_->columns.size());
}

Field Query::field(int index) const {
    if (index < 0 || index >= fieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(index));
    return Field(this, index);
}

std::optional<Field> Query::findField(QStringView name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (d_->column(i).def.name.compare(name, Qt::CaseInsensitive) == 0)
            return Field(this, i);
    return std::nullopt;
}

void Query::setRowLimit(int limit) noexcept {
    d_->rowLimit = std::max(0, limit);
}

bool Query::hasMoreRows() const noexcept {
    return d_->more;
}

int Query::rowLimit() const noexcept {
    return d_->rowLimit;
}

// ---- Field: the current row's value, read by the codecs of field_value.cpp ----

QString Field::name() const {
    return query_->d_->column(index_).def.name;
}

QString Field::displayLabel() const {
    return name();
}

FieldKind Field::kind() const {
    return query_->d_->column(index_).def.kind;
}

int Field::size() const {
    return query_->d_->column(index_).def.size;
}

bool Field::isNull() const {
    return query_->d_->cell(index_).length < 0;
}

QString Field::asString() const {
    const Query::Impl& d = *query_->d_;
    return valueText(d.column(index_), d.cell(index_), *d.codePage, d.blobs);
}

double Field::asDouble() const {
    const Query::Impl& d = *query_->d_;
    return cellNumber(d.column(index_), d.cell(index_), *d.codePage);
}

QDateTime Field::asDateTime() const {
    const Query::Impl& d = *query_->d_;
    return cellDateTime(d.column(index_), d.cell(index_), *d.codePage);
}

QByteArray Field::blobBytes() const {
    const Query::Impl& d = *query_->d_;
    return valueBlob(d.column(index_), d.cell(index_), d.blobs);
}

// ---- what the serializer reads ----

void QueryAccess::open(Query& query, FetchObserver& observer) {
    query.open(&observer);
}

const std::vector<Column>& QueryAccess::columns(const Query& query) {
    return query.d_->columns;
}

const CodePage& QueryAccess::codePage(const Query& query) {
    return *query.d_->codePage;
}

const RowStore& QueryAccess::rows(const Query& query) {
    return query.d_->store;
}

const BlobReader& QueryAccess::blobs(const Query& query) {
    return query.d_->blobs;
}

} // namespace ledger
