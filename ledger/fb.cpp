/*
 * Wraps the classic Firebird C client calls that reading needs. Attachment, Transaction, Statement
 * and Blob each own one handle, zero when empty, and free it through release(), which tries once
 * more when the first try met a leftover cancel. A failing status goes through check() to raise(),
 * which turns it into a ledger::Error with the gds codes, the SQL code and the interpreted text.
 * isEmbeddedPath and serverAddress sort database strings into in-process paths and TCP servers,
 * and buildDpb encodes the attach parameters. Attachment::attach runs prepareEnvironment first, so
 * the lock folder is set before the client is used.
 */
#include "ledger/fb.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace ledger::detail {

// Each status entry is a tag followed by its argument. A C-string tag carries two (a length, then
// a pointer), so the walk steps over both. Only gds tags add codes, and they are kept in order.
void raise(const ISC_STATUS* status) {
    std::vector<long> codes;
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS arg = *p++;
        if (arg == isc_arg_gds)
            codes.push_back(static_cast<long>(*p));
        p += (arg == isc_arg_cstring) ? 2 : 1;
    }
    // isc_sqlcode maps the whole vector to a single SQL code.
    const long sqlCode = isc_sqlcode(status);
    QString message;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    // Each fb_interpret call writes one message and moves cursor past the entries it used. It
    // returns 0 when none are left, so the messages are joined with newlines.
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!message.isEmpty())
            message += QLatin1Char('\n');
        message += QString::fromUtf8(buffer);
    }
    // When no text could be built, the first gds code names the error, or 0 when there is none.
    if (message.isEmpty())
        message = QStringLiteral("Firebird error %1").arg(codes.empty() ? 0 : codes.front());
    throw Error(message, std::move(codes), sqlCode);
}

namespace {

// A cleanup call that meets a cancel meant for the statement fails and keeps its handle; the cancel
// is spent by then, so a second try releases it.
template <typename Release> void release(Release call) noexcept {
    // The status starts zeroed. Only a failure whose first code is isc_cancelled gets a second
    // call, and that call's status is dropped, so this never throws.
    Status st{};
    call(st);
    if (st[0] == 1 && st[1] == isc_cancelled) {
        Status again{};
        call(again);
    }
}

} // namespace

void raiseCancelled() {
    // Shaped like the status of a call stopped by a cancel, so the Error built from it carries the
    // client's text and cancelled() is true.
    const ISC_STATUS status[] = {isc_arg_gds, isc_cancelled, isc_arg_end};
    raise(status);
}

void cancelOperation(isc_db_handle handle, unsigned short option) noexcept {
    Status st{};
    // fb_cancel_operation wants a pointer to a handle, so the address of the by-value copy is
    // passed; the status is dropped.
    fb_cancel_operation(st, &handle, option);
}

void prepareEnvironment() {
    static std::once_flag once;
    // Runs once per process; later changes to the environment are not looked at again.
    std::call_once(once, [] {
        // A lock folder the user already chose is kept.
        if (std::getenv("FIREBIRD_LOCK") != nullptr)
            return;
        // The packaged lock folder belongs to the firebird group; an ordinary user gets a private one.
        const QByteArray shared = "/tmp/firebird";
        const QFileInfo info(QString::fromLatin1(shared));
        // The default folder is usable when it exists and this user can write to and enter it, or
        // when it is missing and /tmp is writable so that it can be made.
        if (info.exists() ? ::access(shared.constData(), W_OK | X_OK) == 0 : ::access("/tmp", W_OK) == 0)
            return;
        // Otherwise a folder for each user id goes under the temp path, e.g. firebird-1000 for uid
        // 1000. setenv's last argument 0 leaves any value already set.
        const QString own = QDir::tempPath() + QStringLiteral("/firebird-%1").arg(::getuid());
        QDir().mkpath(own);
        ::setenv("FIREBIRD_LOCK", QFile::encodeName(own).constData(), 0);
    });
}

namespace {
// The tag, one length byte, then the value. A value over 255 bytes is cut to its first 255.
void appendItem(QByteArray& dpb, char tag, const QByteArray& value) {
    dpb.append(tag);
    dpb.append(static_cast<char>(qMin<qsizetype>(value.size(), 255)));
    dpb.append(value.left(255));
}
// The tag, length 4, then the value's four bytes lowest first: 30 gives 04 1E 00 00 00 after the
// tag.
void appendInt(QByteArray& dpb, char tag, quint32 value) {
    dpb.append(tag);
    dpb.append(char(4));
    for (int i = 0; i < 4; ++i)
        dpb.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

bool isEmbeddedPath(const QString& database) {
    // "[::1]:path" names an IPv6 host.
    if (database.startsWith(u'['))
        return false;
    // With no colon at all the string is a plain path, such as x.fdb or /data/x.fdb.
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return true;
    // Only the text before the first colon decides. For 'srv/3051:/x.fdb' that text is 'srv/3051',
    // which starts with neither mark and is longer than one letter, so it names a server.
    const QStringView before = QStringView(database).left(colon);
    // "/a:b.fdb" and "./a:b" are paths; "C:\\data" is a drive; "host:path" and "host/port:path" are not.
    return before.startsWith(u'/') || before.startsWith(u'.') || before.size() == 1;
}

QString ServerAddress::display() const {
    // A host with a colon gets brackets, so '::1' on 3050 shows as '[::1]:3050'. A service name
    // with no known port (0) is shown as written.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return shownHost + u':' + (port != 0 ? QString::number(port) : service);
}

namespace {

// Firebird's service and the port it falls back on when the name is not in /etc/services.
constexpr char kDefaultService[] = "gds_db";
constexpr unsigned short kDefaultPort = 3050;

unsigned short portOf(const QString& service) {
    // A number is taken as is. One over 65535 fails to convert and is looked up as a name.
    bool numeric = false;
    const unsigned short number = service.toUShort(&numeric);
    if (numeric)
        return number;
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    const QByteArray name = service.toLatin1();
    // The reentrant lookup of the tcp entry. s_port comes in network byte order.
    if (::getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    // Without an entry, only Firebird's own service name maps to 3050; anything else gives 0.
    return service == QLatin1String(kDefaultService) ? kDefaultPort : 0;
}

} // namespace

std::optional<ServerAddress> serverAddress(const QString& database) {
    if (isEmbeddedPath(database))
        return std::nullopt;
    // "inet://host:port/path" (inet4, inet6 alike) or the classic "host/port:path".
    QStringView rest(database);
    // The prefixes match in any case, and only the first one that matches is stripped.
    bool url = false;
    for (const QLatin1StringView prefix :
         {QLatin1StringView("inet://"), QLatin1StringView("inet4://"), QLatin1StringView("inet6://")})
        if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
            rest = rest.mid(prefix.size());
            url = true;
            break;
        }
    if (!url && rest.contains(QLatin1StringView("://")))
        return std::nullopt; // a protocol other than TCP
    // The two forms swap the marks. The URL form puts the port after ':' and the path after '/';
    // the classic form is the reverse.
    const QChar portMark = url ? u':' : u'/';
    const QChar pathMark = url ? u'/' : u':';

    ServerAddress server;
    qsizetype i = 0;
    // A bracketed host is taken whole, colons included. A bracket that is never closed names no
    // server.
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        server.host = rest.mid(1, close - 1).toString();
        i = close + 1;
    } else {
        // Otherwise the host runs to the first port or path mark, e.g. 'db' in 'db/3051:/x.fdb'.
        while (i < rest.size() && rest[i] != portMark && rest[i] != pathMark)
            ++i;
        server.host = rest.left(i).toString();
    }
    if (i < rest.size() && rest[i] == portMark) {
        const qsizetype end = rest.indexOf(pathMark, i + 1);
        server.service = rest.mid(i + 1, end < 0 ? -1 : end - i - 1).toString();
    }
    // With no port written, as in 'db:/x.fdb', the default service is used and portOf finds its
    // port.
    if (server.service.isEmpty())
        server.service = QLatin1String(kDefaultService);
    server.port = portOf(server.service);
    return server;
}

QByteArray buildDpb(const ConnectionParams& params, const QByteArray& lcCtype, int pageSize, bool create) {
    QByteArray dpb;
    // The block starts with its version byte. Each item after it is a tag, a length and a value.
    dpb.append(char(isc_dpb_version1));
    // Empty credentials are left out rather than sent empty.
    if (!params.user.isEmpty())
        appendItem(dpb, isc_dpb_user_name, params.user.toUtf8());
    if (!params.password.isEmpty())
        appendItem(dpb, isc_dpb_password, params.password.toUtf8());
    appendItem(dpb, isc_dpb_lc_ctype, lcCtype);
    if (!isEmbeddedPath(params.database) && params.connectTimeout.count() > 0) {
        // The client's own limit on the server's first answer (180 s by default); the connection's
        // watchdog covers the rest of the attach.
        appendInt(dpb, isc_dpb_connect_timeout, static_cast<quint32>(params.connectTimeout.count()));
    }
    if (isEmbeddedPath(params.database)) {
        // The engine's own default, stated so that it does not follow the server's setting: a
        // smaller cache reads the ledger statement's pages again and again (65,000 reads of the
        // file for 100,000 rows against 1,400), which costs more time than the pages cost memory.
        appendItem(dpb, isc_dpb_config, "DefaultDbCachePages=2048");
    }
    // Only when creating: the dialect, the page size unless it is 0, and NONE as the database's
    // default character set.
    if (create) {
        appendInt(dpb, isc_dpb_sql_dialect, kDialect);
        if (pageSize > 0)
            appendInt(dpb, isc_dpb_page_size, static_cast<quint32>(pageSize));
        appendItem(dpb, isc_dpb_set_db_charset, "NONE");
    }
    return dpb;
}

Attachment Attachment::attach(const QString& database, const QByteArray& dpb) {
    prepareEnvironment();
    Status st{};
    Attachment a;
    const QByteArray path = database.toUtf8();
    // The path goes as UTF-8. A name length of 0 tells the client that the name ends at its
    // terminating zero. If check throws, a's destructor resets whatever handle it holds.
    isc_attach_database(st, 0, path.constData(), &a.h_, static_cast<short>(dpb.size()), dpb.constData());
    check(st);
    return a;
}

void Attachment::reset() noexcept {
    if (h_ != 0) {
        // The handle is forgotten even when the detach failed, so the destructor never tries it
        // again.
        release([this](ISC_STATUS* st) { isc_detach_database(st, &h_); });
        h_ = 0;
    }
}

Transaction Transaction::startRead(Attachment& db) {
    // Read committed with record versions: a reader never waits for writers and never blocks garbage
    // collection, which matters beside a busy accounting system.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_wait};
    return start(db, tpb, static_cast<short>(sizeof tpb));
}

Transaction Transaction::start(Attachment& db, const char* tpb, short length) {
    Status st{};
    Transaction t;
    // The transaction spans one database, hence the count 1.
    isc_start_transaction(st, &t.h_, 1, db.handle(), static_cast<int>(length), tpb);
    check(st);
    return t;
}

void Transaction::rollback() noexcept {
    if (h_ != 0) {
        release([this](ISC_STATUS* st) { isc_rollback_transaction(st, &h_); });
        h_ = 0;
    }
}

Sqlda::Sqlda(int n)
    : raw_(new char[XSQLDA_LENGTH(n < 1 ? 1 : n)]()) {
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(n < 1 ? 1 : n);
}

void Sqlda::allocateBuffers() {
    // Reads sqld, sqltype and sqllen, so prepare or describe must have filled them first.
    const int n = count();
    std::vector<std::size_t> offsets(static_cast<std::size_t>(n));
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = var(i);
        std::size_t len = static_cast<std::size_t>(v.sqllen);
        // A VARCHAR's slot holds a 2-byte length before the text. The low type bit, the nullable
        // flag, is masked off for the test.
        if ((v.sqltype & ~1) == SQL_VARYING)
            len += sizeof(short);
        // Each slot starts on a multiple of 8. For example, CHAR(3), INTEGER and VARCHAR(10) land
        // at 0, 8 and 16, the last one 12 bytes long, for a total of 28.
        total = (total + 7u) & ~std::size_t{7};
        offsets[static_cast<std::size_t>(i)] = total;
        total += len;
    }
    // The buffers are replaced, so sqldata pointers from an earlier call are no longer valid.
    data_.assign(total + 8, 0);
    nulls_.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = var(i);
        v.sqldata = data_.data() + offsets[static_cast<std::size_t>(i)];
        v.sqlind = &nulls_[static_cast<std::size_t>(i)];
        // Setting the nullable bit on every variable makes the client report NULL through sqlind
        // for each column, into nulls_.
        v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
    }
}

Statement Statement::prepare(Attachment& db, Transaction& tr, const QByteArray& sql, Sqlda& out) {
    Status st{};
    Statement s;
    // The handle exists from here on. If prepare throws, s's destructor drops it.
    isc_dsql_allocate_statement(st, db.handle(), &s.h_);
    check(st);
    // A length of 0 means the SQL ends at its terminating zero. out receives the column
    // descriptions, as many as it has slots for.
    isc_dsql_prepare(st, tr.handle(), &s.h_, 0, sql.constData(), kDialect, out.get());
    check(st);
    return s;
}

void Statement::describeOutput(Sqlda& out) {
    Status st{};
    // sqld gives the number of output columns even when it is larger than out's slots.
    isc_dsql_describe(st, &h_, kDialect, out.get());
    check(st);
}

void Statement::describeInput(Sqlda& in) {
    Status st{};
    isc_dsql_describe_bind(st, &h_, kDialect, in.get());
    check(st);
}

void Statement::drop() noexcept {
    if (h_ != 0) {
        // DSQL_drop frees the statement handle itself, not only its cursor.
        release([this](ISC_STATUS* st) { isc_dsql_free_statement(st, &h_, DSQL_drop); });
        h_ = 0;
    }
}

void Blob::cancel() noexcept {
    if (h_ != 0) {
        release([this](ISC_STATUS* st) { isc_cancel_blob(st, &h_); });
        h_ = 0;
    }
}

QByteArray Blob::readAll(Attachment& db, Transaction& tr, ISC_QUAD id) {
    Status st{};
    Blob b;
    // If any step below throws, b's destructor cancels the open blob.
    isc_open_blob2(st, db.handle(), tr.handle(), &b.h_, &id, 0, nullptr);
    check(st);
    QByteArray out;
    char segment[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = isc_get_segment(st, &b.h_, &got, sizeof segment, segment);
        if (rc == isc_segstr_eof)
            break;
        // isc_segment means the segment was longer than the buffer and the rest comes on the next
        // call. The part read so far is kept like a whole segment.
        if (rc != 0 && rc != isc_segment)
            check(st);
        out.append(segment, got);
    }
    // h_ is cleared only after a successful close, so the destructor does not cancel a closed
    // blob. A failed close throws and leaves the handle to be cancelled.
    isc_close_blob(st, &b.h_);
    check(st);
    b.h_ = 0;
    return out;
}

} // namespace ledger::detail
