/*
 * Writes to databases: creates and drops them, and a Writer holds one attachment and one write
 * transaction for single statements, scripts split into statements, and prepared statements bound
 * from a Value. Writer::Impl keeps the code page that encodes SQL and text values; Prepared::Impl
 * points back at it, so each execute uses the writer's current transaction and writes large
 * objects in it.
 */
#include "ledger/writer.h"

#include "ledger/codepage.h"
#include "ledger/fb.h"
#include "ledger/named_parameters.h"

#include <QRegularExpression>

namespace ledger {

using namespace detail;

void createDatabase(const ConnectionParams& params, int pageSize, ForcedWrites writes) {
    QByteArray dpb = buildDpb(params, "NONE", pageSize, true);
    // The force-write option: tag, a length of one byte, then 1 or 0.
    dpb.append(char(isc_dpb_force_write))
        .append(char(1))
        .append(writes == ForcedWrites::On ? char(1) : char(0));
    Attachment db = Attachment::create(params.database, dpb);
    db.reset();
}

void dropDatabase(const ConnectionParams& params) {
    Attachment db = Attachment::attach(params.database, buildDpb(params, "NONE"));
    db.dropDatabase();
}

struct Writer::Impl {
    const CodePage* codePage = nullptr;
    QByteArray lcCtype;
    Attachment db;
    Transaction tr;

    QByteArray encodeSql(QStringView sql) const { return codePage->encode(sql); }
};

struct Writer::Prepared::Impl {
    Writer::Impl* writer = nullptr;
    Statement stmt;
    std::unique_ptr<Sqlda> in;
    std::vector<XSQLVAR> described;
};

Writer::Writer(const ConnectionParams& params)
    : d_(std::make_unique<Impl>()) {
    d_->codePage = &CodePage::byName(params.codePage);
    // The server's lc_ctype is the code page's own name, matching the bytes encodeSql produces.
    d_->lcCtype = d_->codePage->name().toLatin1();
    d_->db = Attachment::attach(params.database, buildDpb(params, d_->lcCtype));
    d_->tr = Transaction::startWrite(d_->db);
}

Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

void Writer::execute(QStringView sql) {
    const QByteArray text = d_->encodeSql(sql);
    Status st{};
    isc_dsql_execute_immediate(st, d_->db.handle(), d_->tr.handle(), 0, text.constData(), kDialect, nullptr);
    check(st);
}

void Writer::commit() {
    d_->tr.commit();
    // A new transaction starts right away, so the writer always has one open.
    d_->tr = Transaction::startWrite(d_->db);
}

std::vector<QString> splitScript(QStringView script) {
    // Matches a whole statement "SET TERM x" and captures the new terminator.
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::vector<QString> out;
    QString term = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        const SqlSpan span = sqlSpanAt(script, i);
        switch (span.kind) {
        case SqlSpan::LineComment: // dropped
            i = span.end;
            continue;
        case SqlSpan::BlockComment:
            i = span.end;
            current.append(u' ');
            continue;
        // Quoted text is copied whole, so a terminator inside quotes never splits a statement.
        case SqlSpan::Quoted:
            current.append(script.mid(i, span.end - i));
            i = span.end;
            continue;
        case SqlSpan::None:
            break;
        }
        if (script.mid(i).startsWith(term)) {
            i += term.size();
            const QString stmt = current.trimmed();
            current.clear();
            if (stmt.isEmpty())
                continue;
            // SET TERM ends with the current terminator: "SET TERM ^ ;" yields "SET TERM ^" and
            // sets "^", and a later "SET TERM ; ^" sets ";" back.
            if (auto m = setTerm.match(stmt); m.hasMatch()) {
                term = m.captured(1);
                continue;
            }
            out.push_back(stmt);
            continue;
        }
        current.append(script[i]);
        ++i;
    }
    // Text after the last terminator still counts as a statement.
    if (const QString rest = current.trimmed(); !rest.isEmpty())
        out.push_back(rest);
    return out;
}

void Writer::executeScript(QStringView script) {
    for (const QString& stmt : splitScript(script)) {
        const QString upper = stmt.toUpper();
        // These are skipped: the dialect is kDialect and the character set comes from the
        // attachment's lc_ctype.
        if (upper.startsWith(QLatin1String("SET SQL DIALECT")) ||
            upper.startsWith(QLatin1String("SET NAMES")))
            continue;
        if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) {
            commit();
            continue;
        }
        execute(stmt);
        // Tables must be committed before the next statement can use them.
        commit();
    }
}

Writer::Prepared Writer::prepare(QStringView sql) {
    auto p = std::make_unique<Prepared::Impl>();
    p->writer = d_.get();
    Sqlda out(1);
    p->stmt = Statement::prepare(d_->db, d_->tr, d_->encodeSql(sql), out);
    p->in = std::make_unique<Sqlda>(1);
    p->stmt.describeInput(*p->in);
    // A one-slot area is described first; with three parameters sqld is 3 > sqln 1, so a
    // three-slot area is made and described again.
    if (p->in->get()->sqld > p->in->get()->sqln) {
        p->in = std::make_unique<Sqlda>(p->in->get()->sqld);
        p->stmt.describeInput(*p->in);
    }
    // The described vars are kept so each execute starts again from the declared types.
    for (int i = 0; i < p->in->count(); ++i)
        p->described.push_back(p->in->var(i));
    return Prepared(std::move(p));
}

Writer::Prepared::Prepared(std::unique_ptr<Impl> d)
    : d_(std::move(d)) {}
Writer::Prepared::~Prepared() = default;
Writer::Prepared::Prepared(Prepared&&) noexcept = default;
Writer::Prepared& Writer::Prepared::operator=(Prepared&&) noexcept = default;

void Writer::Prepared::execute(const std::vector<Value>& values) {
    Impl& d = *d_;
    const int n = d.in->count();
    if (static_cast<int>(values.size()) != n)
        throw Error(QStringLiteral("Statement takes %1 parameters, %2 given").arg(n).arg(values.size()));
    // Buffers live until the statement has run.
    std::vector<QByteArray> buffers(values.size());
    std::vector<short> nulls(values.size(), 0);
    for (int i = 0; i < n; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        XSQLVAR& v = d.in->var(i);
        // Restores the declared var, since an earlier execute overwrote its type, length and data.
        v = d.described[idx];
        v.sqlind = &nulls[idx];
        // The low bit of sqltype flags a nullable var, so it is masked off to test the base type.
        const bool blob = (v.sqltype & ~1) == SQL_BLOB;
        QByteArray& buf = buffers[idx];
        auto setBlobOrText = [&](const QByteArray& bytes) {
            if (blob) {
                // The bytes go into a new large object in the writer's current transaction, and
                // the parameter carries only its id.
                const ISC_QUAD id = Blob::write(d.writer->db, d.writer->tr, bytes);
                buf = QByteArray(reinterpret_cast<const char*>(&id), sizeof id);
                v.sqltype = SQL_BLOB + 1;
                v.sqllen = sizeof id;
            } else {
                buf = bytes;
                // Adding 1 marks the var nullable, so the server reads sqlind.
                v.sqltype = SQL_TEXT + 1;
                v.sqllen = static_cast<ISC_SHORT>(bytes.size());
            }
        };
        const Value& val = values[idx];
        if (std::holds_alternative<std::monostate>(val)) {
            nulls[idx] = -1;
            // The data is not read with the indicator at -1; the buffer only needs to exist, sized
            // from the declared length.
            buf = QByteArray(std::max<int>(v.sqllen, 8) + 2, '\0');
            v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
        } else if (const auto* i64 = std::get_if<qint64>(&val)) {
            buf = QByteArray(reinterpret_cast<const char*>(i64), sizeof *i64);
            // The value is sent in its own type with scale 0, whatever the parameter's declared
            // type.
            v.sqltype = SQL_INT64 + 1;
            v.sqlscale = 0;
            v.sqllen = sizeof *i64;
        } else if (const auto* dbl = std::get_if<double>(&val)) {
            buf = QByteArray(reinterpret_cast<const char*>(dbl), sizeof *dbl);
            v.sqltype = SQL_DOUBLE + 1;
            v.sqlscale = 0;
            v.sqllen = sizeof *dbl;
        } else if (const auto* str = std::get_if<QString>(&val)) {
            setBlobOrText(d.writer->codePage->encode(*str));
        } else if (const auto* bytes = std::get_if<QByteArray>(&val)) {
            setBlobOrText(*bytes);
        } else {
            // ts starts zeroed, so a QDate alone is sent as that date at midnight.
            ISC_TIMESTAMP ts{};
            if (const auto* date = std::get_if<QDate>(&val)) {
                ts.timestamp_date = encodeDate(*date);
            } else {
                const QDateTime& dt = std::get<QDateTime>(val);
                ts.timestamp_date = encodeDate(dt.date());
                ts.timestamp_time = encodeTime(dt.time());
            }
            buf = QByteArray(reinterpret_cast<const char*>(&ts), sizeof ts);
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof ts;
        }
        v.sqldata = buf.data();
    }
    Status st{};
    // With no parameters no descriptor area is passed.
    isc_dsql_execute(st, d.writer->tr.handle(), d.stmt.handle(), kDialect, n > 0 ? d.in->get() : nullptr);
    check(st);
}

} // namespace ledger
