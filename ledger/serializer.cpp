/*
 * Turns the rows of a query into JSON array text plus a matching value table. serializeRows opens
 * the query through QueryAccess with a FollowingWriter observer, which may write rows while the
 * fetch runs. Rows it has not written are written afterwards by a RowWriter: the observer's, or
 * one built here over the open query's columns. RowWriter fixes at construction how each column's
 * cells are written. Each write() adds one object per row, or leaves the row out of both text and
 * values if any cell throws; close() ends the array.
 */
#include "ledger/serializer.h"

#include "ledger/error.h"
#include "ledger/field_rules.h"
#include "ledger/query.h"
#include "ledger/query_p.h"
#include "ledger/serializer_p.h"
#include "ledger/serializer_thread.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace ledger {

namespace detail {
namespace {

// Server types taken as numeric: only these get the direct number path when a column's rule is
// Number; others go through valueText.
bool isNumeric(short sqltype) {
    switch (sqltype) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
        return true;
    default:
        return false;
    }
}

} // namespace

RowWriter::RowWriter(const std::vector<Column>& columns, const CodePage& page, const Separators& seps,
                     std::size_t expectedRows, RowSet& result)
    : page_(page)
    , decimal_(utf8Of(seps.decimal))
    , time_(seps.time)
    , result_(result) {
    for (const Column& c : columns) {
        const QString lower = lowerAscii(c.def.name);
        // Each member starts on the general Write::Value path with value index 0; the faster paths
        // are chosen below.
        Member m{&c, ruleFor(lower, c), keyFor(lower), Write::Value, 0};
        const bool text = c.sqltype == SQL_TEXT || c.sqltype == SQL_VARYING;
        // A fast path needs both rule and server type to agree: a Text rule on an integer column
        // stays Write::Value and is written through valueText.
        if (m.rule == Rule::Number && isNumeric(c.sqltype))
            m.write = Write::Number;
        else if (m.rule == Rule::Text && text)
            m.write =
                c.decoding == Decoding::CodePage && !page.isUtf8() ? Write::CodePageText : Write::Utf8Text;
        using Kind = base::ValueTable::Kind;
        // Large objects get no value column, so their m.value stays 0; numbers keep 2 decimals,
        // matching the hundredths appendFixed2 returns.
        if (m.rule != Rule::LargeObject)
            m.value = result_.values.addColumn(lower.toStdString(),
                                               m.rule == Rule::Number ? Kind::Number
                                               : m.rule == Rule::Text ? Kind::Text
                                                                      : Kind::Date,
                                               m.rule == Rule::Number ? 2 : 0);
        members_.push_back(std::move(m));
    }
    cells_.resize(members_.size());
    // Room for the rows in one go: pages reserved but never written cost no memory.
    constexpr std::size_t kMaxReserve = std::size_t{64} << 20;
    // Estimate of 16 bytes per row and 24 per member, plus 2 for the brackets: 100000 rows of 5
    // members give 13600002 bytes, below the 64 MiB cap.
    result_.text.reserve(std::min(kMaxReserve, expectedRows * (16 + members_.size() * 24) + 2));
    result_.text.push_back('[');
}

void RowWriter::close() {
    result_.values.finish();
    std::string& out = result_.text;
    out.push_back(']');
    // Shrinks only when over 1 MiB and more than half of the capacity is unused: 3 MiB used of 8
    // MiB shrinks, 5 of 8 does not.
    if (out.capacity() - out.size() > (std::size_t{1} << 20) && out.size() < out.capacity() / 2)
        out.shrink_to_fit();
}

// The per-cell steps are inlined into write(), with the text rules: out of line, a call for every cell
// costs the row set a few per cent.
[[gnu::always_inline]] inline void RowWriter::startMember(std::string& out, const Member& m,
                                                          bool& firstMember) {
    if (!firstMember)
        out.push_back(',');
    firstMember = false;
    out += m.key;
}

void RowWriter::keepText(const Member& m, std::size_t from) {
    const std::string& out = result_.text;
    // Records exactly the bytes written since the opening quote, so the value table holds the text
    // the JSON shows.
    result_.values.addText(m.value, std::string_view(out).substr(from, out.size() - from));
}

[[gnu::always_inline]] inline void RowWriter::writeValue(std::string& out, const Member& m, Cell cell,
                                                         const BlobReader& blobs) {
    const Column& c = *m.column;
    switch (m.write) {
    case Write::Number:
        result_.values.addNumber(m.value, appendFixed2(out, cellNumber(c, cell, page_), decimal_));
        return;
    case Write::Utf8Text:
    case Write::CodePageText: {
        out.push_back('"');
        const std::size_t from = out.size();
        // A null cell has length -1 and is treated as zero bytes.
        const auto n = static_cast<std::size_t>(std::max(cell.length, 0));
        const bool done = m.write == Write::Utf8Text ? appendUtf8Text(out, cell.data, n)
                                                     : appendCodePageText(out, page_, cell.data, n);
        // When the direct append reports false, the cell is decoded by the column's rules and
        // appended through appendTextValue instead.
        if (!done)
            appendTextValue(out, decodeText(c, cell.data, cell.length, page_));
        keepText(m, from);
        out.push_back('"');
        return;
    }
    case Write::Value:
        break;
    }
    // A Number rule on a non-numeric column: empty value text writes 0.00 without calling
    // cellNumber.
    if (m.rule == Rule::Number) {
        const QString text = valueText(c, cell, page_, blobs);
        result_.values.addNumber(
            m.value, appendFixed2(out, text.isEmpty() ? 0.0 : cellNumber(c, cell, page_), decimal_));
        return;
    }
    if (m.rule == Rule::LargeObject)
        return; // written by the caller
    out.push_back('"');
    const std::size_t from = out.size();
    // Date, a space, then hour and minute joined by the locale's time separator; seconds are not
    // written, so 9:05:30 becomes 09:05 with ':'.
    if (m.rule == Rule::UpdateAt) {
        const QDateTime dt = cellDateTime(c, cell, page_);
        appendDate(out, dt.date());
        out.push_back(' ');
        appendDigits(out, dt.time().hour(), 2);
        appendUtf8(out, time_);
        appendDigits(out, dt.time().minute(), 2);
    } else if (m.rule == Rule::Date) {
        appendDate(out, cellDateTime(c, cell, page_).date());
    } else {
        appendTextValue(out, valueText(c, cell, page_, blobs));
    }
    keepText(m, from);
    out.push_back('"');
}

void RowWriter::write(const char* row, const BlobReader& blobs) {
    // Cells are read up front because nextCell only walks forward; the row must hold one cell per
    // member.
    for (Cell& cell : cells_)
        cell = RowStore::nextCell(row);
    std::string& out = result_.text;
    const std::size_t start = out.size();
    // Any throw cuts the text back to where this row began and drops its value row; firstRow_
    // stays as it was, so the next kept row gets the right leading comma.
    try {
        if (!firstRow_)
            out.push_back(',');
        out.push_back('{');
        bool firstMember = true;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const Member& m = members_[i];
            const Cell cell = cells_[i];
            if (m.rule == Rule::LargeObject) {
                // One that cannot be read, or holds no picture, leaves out this member only.
                QByteArray b64;
                try {
                    const QByteArray bytes = valueBlob(*m.column, cell, blobs);
                    // Non-empty bytes without a JPEG header skip the member; empty bytes are kept,
                    // set lastPicture and are written as a single blank.
                    if (!bytes.isEmpty() && !hasJpegHeader(bytes))
                        continue;
                    result_.lastPicture = bytes;
                    b64 = StreamToBase64(bytes);
                } catch (const std::exception&) {
                    continue;
                }
                startMember(out, m, firstMember);
                out.push_back('"');
                if (b64.trimmed().isEmpty())
                    out.push_back(' ');
                else
                    out.append(b64.constData(), static_cast<std::size_t>(b64.size()));
                out.push_back('"');
                continue;
            }
            startMember(out, m, firstMember);
            writeValue(out, m, cell, blobs);
        }
        out.push_back('}');
        result_.values.endRow();
        firstRow_ = false;
    } catch (const std::exception&) {
        out.resize(start);
        result_.values.dropRow();
    }
}

} // namespace detail

RowSet serializeRows(Query& query, const Separators& seps, TextSink* sink) {
    RowSet result;
    // The fetch block size stands in for the row count, which is not known before opening, to size
    // the text reservation.
    const auto expectedRows = static_cast<std::size_t>(query.rowLimit());
    detail::FollowingWriter following(seps, expectedRows, result, sink);
    detail::QueryAccess::open(query, following);
    // A failure recorded by the observer during the fetch is thrown here, before any row is read.
    following.rethrow();
    // From here on the query is closed on every exit, including a throw while writing.
    struct Closer {
        Query& q;
        ~Closer() { q.close(); }
    } closer{query};

    const int n = query.rowCount();
    detail::RowWriter* writer = following.writer();
    std::optional<detail::RowWriter> own;
    if (!writer) // opened before, or rows with large objects
        writer = &own.emplace(detail::QueryAccess::columns(query), detail::QueryAccess::codePage(query), seps,
                              static_cast<std::size_t>(n), result);
    const detail::RowStore& rows = detail::QueryAccess::rows(query);
    const detail::BlobReader& blobs = detail::QueryAccess::blobs(query);
    constexpr std::size_t kSinkEvery = 1024; // rows
    // Starts after the rows the observer already wrote; n is at most the fetch block size.
    for (auto r = following.written(); r < static_cast<std::size_t>(n); ++r) {
        writer->write(rows.rowStarts()[r], blobs);
        // A sink call every 1024 rows and one after the last, all before close() adds the closing
        // bracket.
        if (sink && (r + 1) % kSinkEvery == 0)
            sink->written(result.text);
    }
    if (sink)
        sink->written(result.text);
    writer->close();
    // The count is every fetched row, including any that write() left out.
    result.count = n;
    return result;
}

} // namespace ledger
