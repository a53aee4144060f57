#pragma once

// Private to the ledger library: how a query's output columns become fields, and how a stored
// value is read as text, number or date.

#include "ledger/codepage.h"
#include "ledger/fb.h"
#include "ledger/query.h"
#include "ledger/row_store.h"

#include <QDateTime>
#include <QString>

#include <cstring>
#include <vector>

namespace ledger::detail {

// Firebird character set ids that matter for decoding.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

enum class Decoding { Utf8, CodePage };

// A field and the output column it reads.
struct Column {
    FieldDef def;
    int sourceIndex = 0; // position in the statement's output
    short sqltype = 0;   // without the nullable bit
    short scale = 0;
    short subtype = 0; // character set id for text
    Decoding decoding = Decoding::Utf8;
};

// The declared fields matched to the statement's output by name (any case), or every output column
// when none are declared. Throws ledger::Error for a declared field the statement does not give.
[[nodiscard]] std::vector<Column> mapColumns(const Sqlda& out, const std::vector<FieldDef>& declared);

// The value a fetch left in the output buffer, as the row store keeps it: VARCHAR without its length
// word, CHAR without its pad spaces (except raw bytes, where a space is data).
[[nodiscard]] inline Cell fetchedCell(const Column& c, const XSQLVAR& v) noexcept {
    if (*v.sqlind < 0)
        return Cell{};
    const char* src = v.sqldata;
    qint32 len = v.sqllen;
    if (c.sqltype == SQL_VARYING) {
        unsigned short vlen;
        std::memcpy(&vlen, src, sizeof vlen);
        src += sizeof vlen;
        len = vlen;
    } else if (c.sqltype == SQL_TEXT && c.subtype != kCharsetOctets) {
        while (len > 0 && src[len - 1] == ' ')
            --len;
    }
    return Cell{src, len};
}

// Serial day numbers: days since 1899-12-30 with the time of day as a fraction.
constexpr qint64 kSerialDayEpochJd = 2415019; // QDate(1899, 12, 30).toJulianDay()
[[nodiscard]] QDateTime serialDayEpoch();
[[nodiscard]] double toSerialDays(const QDateTime& dt);
// Throws ledger::Error for a number that is no day.
[[nodiscard]] QDateTime fromSerialDays(double days);

// Text in the column's encoding: UTF-8 for a declared character set, else the code page setting.
[[nodiscard]] QString decodeText(const Column& c, const char* bytes, qsizetype length, const CodePage& page);

// A stored value read as Field reads it: null is empty text, 0, and the serial day epoch. Large
// objects hold only their id here; the caller reads their content. Throw ledger::Error for a value
// that cannot be read so.
[[nodiscard]] QString cellText(const Column& c, Cell cell, const CodePage& page);
[[nodiscard]] double cellNumber(const Column& c, Cell cell, const CodePage& page);
[[nodiscard]] QDateTime cellDateTime(const Column& c, Cell cell, const CodePage& page);

// Reads the content of a large object from the id a cell holds, in the transaction that fetched it.
class BlobReader {
public:
    [[nodiscard]] virtual QByteArray readBlob(Cell id) const = 0;

protected:
    ~BlobReader() = default;
};

// A value as Field::blobBytes and Field::asString read it: a large object's content through blobs
// (empty for null), other values as cellText. Throw ledger::Error as those do.
[[nodiscard]] QByteArray valueBlob(const Column& c, Cell cell, const BlobReader& blobs);
[[nodiscard]] QString valueText(const Column& c, Cell cell, const CodePage& page, const BlobReader& blobs);

} // namespace ledger::detail
