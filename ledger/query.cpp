#include "ledger/query.h"

#include "ledger/codepage.h"
#include "ledger/connection_p.h"
#include "ledger/fb.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

namespace ledger {

using namespace detail;

namespace {

// Firebird character set ids that matter for decoding.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

enum class Decoding { Utf8, CodePage };

struct Column {
    FieldDef def;
    int sourceIndex = 0; // position in the statement's output
    short sqltype = 0;
    short scale = 0;
    short subtype = 0;
    Decoding decoding = Decoding::Utf8;
};

struct Cell {
    const char* data = nullptr;
    qint32 length = -1; // -1: null
};

// The rows of one fetch block, packed: per row and column a 4-byte length (-1 for null) followed by
// the column's bytes. Storage grows in blocks that never move, so a large result is never copied and
// pages reserved but not yet written cost no memory.
class RowStore {
public:
    void clear() {
        std::vector<std::unique_ptr<char[]>>().swap(blocks_);
        std::vector<const char*>().swap(rows_);
        current_ = nullptr;
        used_ = capacity_ = 0;
    }
    char* beginRow(std::size_t maxBytes) {
        if (capacity_ - used_ < maxBytes) {
            capacity_ = std::max(kBlock, maxBytes);
            blocks_.emplace_back(new char[capacity_]);
            current_ = blocks_.back().get();
            used_ = 0;
        }
        return current_ + used_;
    }
    void endRow(std::size_t bytes) {
        rows_.push_back(current_ + used_);
        used_ += bytes;
    }
    [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }
    [[nodiscard]] Cell cell(std::size_t row, int column) const {
        const char* p = rows_[row];
        for (int c = 0;; ++c) {
            qint32 len;
            std::memcpy(&len, p, sizeof len);
            p += sizeof len;
            if (c == column)
                return Cell{p, len};
            if (len > 0)
                p += len;
        }
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<const char*> rows_;
    char* current_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

FieldKind inferKind(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
        return FieldKind::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return v.sqlscale < 0 ? FieldKind::Float : FieldKind::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return FieldKind::Float;
    case SQL_TIMESTAMP:
        return FieldKind::DateTime;
    case SQL_TYPE_DATE:
        return FieldKind::Date;
    case SQL_TYPE_TIME:
        return FieldKind::Time;
    case SQL_BOOLEAN:
        return FieldKind::Boolean;
    case SQL_BLOB:
        return v.sqlsubtype == 1 ? FieldKind::Memo : FieldKind::Blob;
    default:
        return FieldKind::Blob;
    }
}

int charsetOf(const XSQLVAR& v) {
    const int type = v.sqltype & ~1;
    if (type == SQL_BLOB)
        return v.sqlscale & 0xFF; // text blobs keep their character set in sqlscale
    return v.sqlsubtype & 0xFF;
}

qint64 readInteger(const Column& c, const char* p) {
    switch (c.sqltype) {
    case SQL_SHORT: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case SQL_LONG: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

double pow10(int n) {
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Delphi's TDateTime: days since 1899-12-30 with the time as a fraction.
constexpr qint64 kDelphiEpochJd = 2415019; // QDate(1899, 12, 30).toJulianDay()

QDateTime delphiEpoch() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

double toDelphiDays(const QDateTime& dt) {
    const double days = static_cast<double>(dt.date().toJulianDay() - kDelphiEpochJd);
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days + frac;
}

QDateTime fromDelphiDays(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        throw Error(QStringLiteral("%1 is not a valid date").arg(days));
    const double whole = std::floor(days);
    const QDate d = QDate::fromJulianDay(kDelphiEpochJd + static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::lround((days - whole) * 86400000.0));
    return QDateTime(d, QTime(0, 0), Qt::UTC).addMSecs(ms);
}

QDateTime parseDateText(const QString& text) {
    const QString t = text.trimmed();
    for (const auto& fmt : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-dd hh:mm:ss"),
                            QStringLiteral("yyyy-MM-dd hh:mm"), QStringLiteral("yyyy-MM-ddThh:mm:ss"),
                            QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"), QStringLiteral("dd.MM.yyyy")}) {
        QDateTime dt = QDateTime::fromString(t, fmt);
        if (dt.isValid()) {
            dt.setTimeSpec(Qt::UTC);
            return dt;
        }
    }
    throw Error(QStringLiteral("'%1' is not a valid date").arg(text));
}

QString upperAscii(QStringView s) {
    QString out = s.toString();
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return out;
}

bool isIdentStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isIdentChar(QChar c) {
    const char16_t u = c.unicode();
    return isIdentStart(c) || (u >= '0' && u <= '9') || u == '$';
}

} // namespace

ParsedStatement rewriteNamedParameters(QStringView sql) {
    ParsedStatement out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.sql.append(sql.mid(i, end - i));
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype end = sql.indexOf(u'\n', i);
            copyUntil(end < 0 ? n : end);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringView(u"*/"), i + 2);
            copyUntil(end < 0 ? n : end + 2);
        } else if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(j < n ? j + 1 : n);
        } else if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            out.parameters.append(upperAscii(sql.mid(i + 1, j - i - 1)));
            out.sql.append(u'?');
            i = j;
        } else {
            out.sql.append(c);
            ++i;
        }
    }
    return out;
}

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
    const CodePage* codePage = nullptr;

    const Column& column(int i) const { return columns[static_cast<std::size_t>(i)]; }
    Cell cell(int i) const {
        if (!open || current < 0 || current >= rows)
            throw Error(QStringLiteral("No current row"));
        return store.cell(static_cast<std::size_t>(current), i);
    }

    std::vector<std::size_t> paramIndexes(QStringView name) const {
        const QString key = upperAscii(name.startsWith(u':') ? name.mid(1) : name);
        std::vector<std::size_t> out;
        for (qsizetype i = 0; i < parsed.parameters.size(); ++i)
            if (parsed.parameters[i] == key)
                out.push_back(static_cast<std::size_t>(i));
        if (out.empty())
            throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
        return out;
    }

    void fetch(Statement& stmt, Sqlda& out);
};

void Query::Impl::fetch(Statement& stmt, Sqlda& out) {
    std::size_t maxRow = 0;
    for (const Column& c : columns)
        maxRow += sizeof(qint32) + static_cast<std::size_t>(out.var(c.sourceIndex).sqllen);
    Status st{};
    while (rows < rowLimit) {
        const ISC_STATUS rc = isc_dsql_fetch(st, stmt.handle(), kDialect, out.get());
        if (rc == 100)
            break;
        check(st);
        char* const row = store.beginRow(maxRow);
        char* dst = row;
        for (const Column& c : columns) {
            const XSQLVAR& v = out.var(c.sourceIndex);
            qint32 len = -1;
            const char* src = v.sqldata;
            if (*v.sqlind >= 0) {
                len = v.sqllen;
                if (c.sqltype == SQL_VARYING) {
                    unsigned short vlen;
                    std::memcpy(&vlen, src, sizeof vlen);
                    src += sizeof vlen;
                    len = vlen;
                } else if (c.sqltype == SQL_TEXT && c.subtype != kCharsetOctets) {
                    while (len > 0 && src[len - 1] == ' ')
                        --len;
                }
            }
            std::memcpy(dst, &len, sizeof len);
            dst += sizeof len;
            if (len > 0) {
                std::memcpy(dst, src, static_cast<std::size_t>(len));
                dst += len;
            }
        }
        store.endRow(static_cast<std::size_t>(dst - row));
        ++rows;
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
    if (!d_ || d_->open)
        return;
    Connection::Impl& conn = *d_->connection;
    const bool wasAttached = static_cast<bool>(conn.attachment);
    try {
        openOnce();
    } catch (const Error& e) {
        if (!wasAttached || !connectionLost(e))
            throw;
        // An attachment lost since the last statement would fail every later one too: detach what
        // is left and read once more on a fresh attachment (the read changes nothing, so it is safe).
        const auto queries = conn.openQueries;
        for (Impl* q : queries)
            closeImpl(*q);
        conn.openQueries.clear();
        conn.attachment.reset();
        openOnce();
    }
}

void Query::openOnce() {
    Impl& d = *d_;
    Connection::Impl& conn = *d.connection;
    conn.open();
    d.codePage = &CodePage::byName(conn.params.codePage);

    Transaction tr = Transaction::start(conn.attachment, true);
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
    std::vector<Column> columns;
    const int nout = out.count();
    if (d.declared.empty()) {
        for (int i = 0; i < nout; ++i) {
            const XSQLVAR& v = out.var(i);
            Column c;
            c.def.name = QString::fromUtf8(v.aliasname, v.aliasname_length);
            c.def.kind = inferKind(v);
            c.sourceIndex = i;
            columns.push_back(c);
        }
    } else {
        for (const FieldDef& f : d.declared) {
            Column c;
            c.def = f;
            c.sourceIndex = -1;
            for (int i = 0; i < nout; ++i) {
                const XSQLVAR& v = out.var(i);
                if (QString::fromUtf8(v.aliasname, v.aliasname_length).compare(f.name, Qt::CaseInsensitive) ==
                    0) {
                    c.sourceIndex = i;
                    break;
                }
            }
            if (c.sourceIndex < 0)
                throw Error(QStringLiteral("Field '%1' not found in the result").arg(f.name));
            columns.push_back(c);
        }
    }
    for (Column& c : columns) {
        const XSQLVAR& v = out.var(c.sourceIndex);
        c.sqltype = static_cast<short>(v.sqltype & ~1);
        c.scale = v.sqlscale;
        c.subtype = static_cast<short>(charsetOf(v));
        if (c.sqltype == SQL_BLOB && c.def.kind == FieldKind::Text && d.declared.empty())
            c.def.kind = FieldKind::Memo;
        const int cs = charsetOf(v);
        c.decoding = (cs == kCharsetNone || cs == kCharsetOctets) ? Decoding::CodePage : Decoding::Utf8;
        if (c.sqltype == SQL_VARYING || c.sqltype == SQL_TEXT) {
            if (c.def.size == 0 && d.declared.empty())
                c.def.size = c.decoding == Decoding::Utf8 ? v.sqllen / 4 : v.sqllen;
        }
    }

    Status st{};
    isc_dsql_execute(st, tr.handle(), stmt.handle(), kDialect, nparams > 0 ? in.get() : nullptr);
    check(st);

    d.columns = std::move(columns);
    d.store.clear();
    d.rows = 0;
    d.current = 0;
    if (nout > 0) {
        try {
            d.fetch(stmt, out);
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

int Query::rowLimit() const noexcept {
    return d_->rowLimit;
}

// ---- Field ----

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

namespace {

QString scaledToString(qint64 value, int scale) {
    if (scale >= 0)
        return QString::number(value);
    const int digits = -scale;
    const bool negative = value < 0;
    QString s = QString::number(negative ? -static_cast<quint64>(value) : static_cast<quint64>(value));
    if (s.size() <= digits)
        s.prepend(QString(digits - s.size() + 1, QLatin1Char('0')));
    s.insert(s.size() - digits, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + s : s;
}

} // namespace

QString Field::asString() const {
    const Query::Impl& d = *query_->d_;
    const Column& c = d.column(index_);
    const Cell cell = d.cell(index_);
    if (cell.length < 0)
        return {};
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_TEXT:
    case SQL_VARYING:
        return c.decoding == Decoding::CodePage ? d.codePage->decode(p, cell.length)
                                                : QString::fromUtf8(p, cell.length);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scaledToString(readInteger(c, p), c.scale);
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, p, sizeof f);
        return QString::number(static_cast<double>(f), 'g', 7);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return QString::number(v, 'g', 15);
    }
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME: {
        const QDateTime dt = asDateTime();
        if (c.sqltype == SQL_TYPE_DATE)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        if (c.sqltype == SQL_TYPE_TIME)
            return dt.time().toString(QStringLiteral("hh:mm:ss"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case SQL_BOOLEAN:
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_BLOB: {
        const QByteArray bytes = blobBytes();
        if (c.decoding == Decoding::CodePage)
            return d.codePage->decode(bytes);
        return QString::fromUtf8(bytes);
    }
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as text").arg(c.def.name));
    }
}

double Field::asDouble() const {
    const Query::Impl& d = *query_->d_;
    const Column& c = d.column(index_);
    const Cell cell = d.cell(index_);
    if (cell.length < 0)
        return 0.0;
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const qint64 v = readInteger(c, p);
        return c.scale < 0 ? static_cast<double>(v) / pow10(-c.scale) : static_cast<double>(v);
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, p, sizeof f);
        return static_cast<double>(f);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
        return toDelphiDays(asDateTime());
    case SQL_BOOLEAN:
        return *p ? 1.0 : 0.0;
    case SQL_TEXT:
    case SQL_VARYING: {
        bool ok = false;
        const QString text = asString();
        const double v = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return v;
    }
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as a number").arg(c.def.name));
    }
}

QDateTime Field::asDateTime() const {
    const Query::Impl& d = *query_->d_;
    const Column& c = d.column(index_);
    const Cell cell = d.cell(index_);
    if (cell.length < 0)
        return delphiEpoch();
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time), Qt::UTC);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, p, sizeof v);
        return QDateTime(decodeDate(v), QTime(0, 0), Qt::UTC);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, p, sizeof v);
        return QDateTime(QDate(1899, 12, 30), decodeTime(v), Qt::UTC);
    }
    case SQL_TEXT:
    case SQL_VARYING:
        return parseDateText(asString());
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return fromDelphiDays(asDouble());
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as a date").arg(c.def.name));
    }
}

QByteArray Field::blobBytes() const {
    Query::Impl& d = *query_->d_;
    const Column& c = d.column(index_);
    const Cell cell = d.cell(index_);
    if (c.sqltype != SQL_BLOB)
        throw Error(QStringLiteral("Field '%1' is not a large object").arg(c.def.name));
    if (cell.length < 0)
        return {};
    ISC_QUAD id;
    std::memcpy(&id, cell.data, sizeof id);
    return Blob::readAll(*d.attachment, d.transaction, id);
}

} // namespace ledger
