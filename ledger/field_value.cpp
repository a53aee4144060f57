/*
 * Turns a prepared statement's output descriptors into Column records, and reads fetched cells as
 * text, numbers, dates or large-object bytes. mapColumns runs first and fixes each column's source
 * index, SQL type, scale, character set and decoding; every reader then switches on that SQL type.
 * cellText, cellNumber and cellDateTime call one another to convert: dates become serial day
 * numbers for cellNumber, numbers become dates through fromSerialDays, and text is parsed for
 * both. A null cell, marked by a negative length, reads as empty text, zero or the serial day
 * epoch.
 */
#include "ledger/field_value.h"

#include "ledger/error.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace ledger::detail {

namespace {

// The mask clears the nullable flag bit. Integer types with a negative scale are fixed-point
// decimals, so they count as Float. A blob of subtype 1 is text and counts as Memo, and any type
// not listed falls back to Blob.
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

// Only the low byte is the character set id; the mask drops the collation id stored above it.
int charsetOf(const XSQLVAR& v) {
    if ((v.sqltype & ~1) == SQL_BLOB)
        return v.sqlscale & 0xFF; // text blobs keep their character set in sqlscale
    return v.sqlsubtype & 0xFF;
}

QString aliasOf(const XSQLVAR& v) {
    return QString::fromUtf8(v.aliasname, v.aliasname_length);
}

// Reads the value at its stored width: SHORT as 16 bits, LONG as 32, and any other type as 64.
// memcpy avoids reading through an unaligned pointer into the buffer.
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

// Multiplies by ten n times, so any n of zero or less gives 1.
double pow10(int n) {
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Example: value -5 with scale -2 gives digits 2 and s "5". Since s is no longer than digits, it
// is padded to "005", the point goes in to give "0.05", and the result is "-0.05".
QString scaledToString(qint64 value, int scale) {
    if (scale >= 0)
        return QString::number(value);
    const int digits = -scale;
    const bool negative = value < 0;
    // The magnitude is negated as unsigned, so the smallest 64-bit value does not overflow.
    QString s = QString::number(negative ? -static_cast<quint64>(value) : static_cast<quint64>(value));
    // The padding leaves exactly one zero in front of the point.
    if (s.size() <= digits)
        s.prepend(QString(digits - s.size() + 1, QLatin1Char('0')));
    s.insert(s.size() - digits, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + s : s;
}

// Each format must match the whole trimmed text, and the first valid parse is returned, marked
// UTC. When no format matches, the error quotes the untrimmed text.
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

template <typename T> T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// With no declared fields, each output column becomes a field under its alias and its inferred
// kind. Otherwise each declared field keeps its own definition and only borrows the position.
std::vector<Column> mapColumns(const Sqlda& out, const std::vector<FieldDef>& declared) {
    std::vector<Column> columns;
    const int n = out.count();
    if (declared.empty()) {
        for (int i = 0; i < n; ++i) {
            Column c;
            c.def.name = aliasOf(out.var(i));
            c.def.kind = inferKind(out.var(i));
            c.sourceIndex = i;
            columns.push_back(c);
        }
    } else {
        for (const FieldDef& f : declared) {
            Column c;
            c.def = f;
            c.sourceIndex = -1;
            // The search stops at the first match, so when two outputs share an alias the earlier
            // one is used.
            for (int i = 0; i < n && c.sourceIndex < 0; ++i)
                if (aliasOf(out.var(i)).compare(f.name, Qt::CaseInsensitive) == 0)
                    c.sourceIndex = i;
            if (c.sourceIndex < 0)
                throw Error(QStringLiteral("Field '%1' not found in the result").arg(f.name));
            columns.push_back(c);
        }
    }
    // A second pass fills in the type details from the matched descriptor, for both ways of
    // building the list.
    for (Column& c : columns) {
        const XSQLVAR& v = out.var(c.sourceIndex);
        c.sqltype = static_cast<short>(v.sqltype & ~1);
        c.scale = v.sqlscale;
        c.subtype = static_cast<short>(charsetOf(v));
        // Character sets NONE and OCTETS carry no encoding of their own, so their bytes go through
        // the connection's code page; every other set is read as UTF-8.
        c.decoding =
            (c.subtype == kCharsetNone || c.subtype == kCharsetOctets) ? Decoding::CodePage : Decoding::Utf8;
        // Four bytes a character in UTF-8, one in a code page.
        if ((c.sqltype == SQL_VARYING || c.sqltype == SQL_TEXT) && c.def.size == 0 && declared.empty())
            c.def.size = c.decoding == Decoding::Utf8 ? v.sqllen / 4 : v.sqllen;
    }
    return columns;
}

QDateTime serialDayEpoch() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

double toSerialDays(const QDateTime& dt) {
    // Example: 1900-01-01 12:00 is 2 Julian days after the epoch plus 43200000 / 86400000 = 0.5,
    // giving 2.5.
    const double days = static_cast<double>(dt.date().toJulianDay() - kSerialDayEpochJd);
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days + frac;
}

QDateTime fromSerialDays(double days) {
    // NaN, infinities and values beyond 3e6 days (about 8200 years either way) are refused before
    // any date is built from them.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        throw Error(QStringLiteral("%1 is not a valid date").arg(days));
    // floor rounds negatives downward, so -0.25 gives whole -1, the date 1899-12-29 and a fraction
    // of 0.75, which is 18:00. Rounding to milliseconds can reach 86400000, which addMSecs carries
    // into the next day.
    const double whole = std::floor(days);
    const QDate d = QDate::fromJulianDay(kSerialDayEpochJd + static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::lround((days - whole) * 86400000.0));
    return QDateTime(d, QTime(0, 0), Qt::UTC).addMSecs(ms);
}

QString decodeText(const Column& c, const char* bytes, qsizetype length, const CodePage& page) {
    return c.decoding == Decoding::CodePage ? page.decode(bytes, length) : QString::fromUtf8(bytes, length);
}

QString cellText(const Column& c, Cell cell, const CodePage& page) {
    // A null reads as an empty QString.
    if (cell.length < 0)
        return {};
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_TEXT:
    case SQL_VARYING:
        return decodeText(c, p, cell.length, page);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scaledToString(readInteger(c, p), c.scale);
    case SQL_FLOAT:
        // Seven significant digits for a float and fifteen for a double print each value to about
        // its own precision.
        return QString::number(static_cast<double>(load<float>(p)), 'g', 7);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(load<double>(p), 'g', 15);
    case SQL_TYPE_DATE:
        return cellDateTime(c, cell, page).date().toString(QStringLiteral("yyyy-MM-dd"));
    case SQL_TYPE_TIME:
        return cellDateTime(c, cell, page).time().toString(QStringLiteral("hh:mm:ss"));
    case SQL_TIMESTAMP:
        return cellDateTime(c, cell, page).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case SQL_BOOLEAN:
        // Any nonzero byte counts as true.
        return *p ? QStringLiteral("True") : QStringLiteral("False");
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as text").arg(c.def.name));
    }
}

double cellNumber(const Column& c, Cell cell, const CodePage& page) {
    if (cell.length < 0)
        return 0.0;
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const qint64 v = readInteger(c, p);
        // Example: a stored 12345 with scale -2 reads as 123.45.
        return c.scale < 0 ? static_cast<double>(v) / pow10(-c.scale) : static_cast<double>(v);
    }
    case SQL_FLOAT:
        return static_cast<double>(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(p);
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
        return toSerialDays(cellDateTime(c, cell, page));
    case SQL_BOOLEAN:
        return *p ? 1.0 : 0.0;
    case SQL_TEXT:
    case SQL_VARYING: {
        bool ok = false;
        const QString text = cellText(c, cell, page);
        // The C locale is used so that '.' is always the decimal point, whatever the user's
        // locale.
        const double v = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return v;
    }
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as a number").arg(c.def.name));
    }
}

QDateTime cellDateTime(const Column& c, Cell cell, const CodePage& page) {
    // A null reads as the epoch itself, which is serial day 0.
    if (cell.length < 0)
        return serialDayEpoch();
    const char* p = cell.data;
    switch (c.sqltype) {
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time), Qt::UTC);
    }
    case SQL_TYPE_DATE:
        return QDateTime(decodeDate(load<ISC_DATE>(p)), QTime(0, 0), Qt::UTC);
    case SQL_TYPE_TIME:
        // A bare time is put on the epoch date, so as a serial number it is only the fraction of a
        // day.
        return QDateTime(serialDayEpoch().date(), decodeTime(load<ISC_TIME>(p)), Qt::UTC);
    case SQL_TEXT:
    case SQL_VARYING:
        return parseDateText(cellText(c, cell, page));
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // The number path goes through cellNumber and then fromSerialDays, so an out-of-range
        // number throws there.
        return fromSerialDays(cellNumber(c, cell, page));
    default:
        throw Error(QStringLiteral("Field '%1' cannot be read as a date").arg(c.def.name));
    }
}

QByteArray valueBlob(const Column& c, Cell cell, const BlobReader& blobs) {
    // The type check comes before the null check, so a null in a column that is not a blob still
    // throws.
    if (c.sqltype != SQL_BLOB)
        throw Error(QStringLiteral("Field '%1' is not a large object").arg(c.def.name));
    if (cell.length < 0)
        return {};
    return blobs.readBlob(cell);
}

QString valueText(const Column& c, Cell cell, const CodePage& page, const BlobReader& blobs) {
    if (c.sqltype == SQL_BLOB) {
        const QByteArray bytes = valueBlob(c, cell, blobs);
        // The blob's bytes are decoded the same way as the column's inline text.
        return decodeText(c, bytes.constData(), bytes.size(), page);
    }
    return cellText(c, cell, page);
}

} // namespace ledger::detail
