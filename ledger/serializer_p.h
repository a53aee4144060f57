#pragma once

// Private to the ledger library: the writer of one query's rows, shared by the serializer and the
// thread that serializes while the rows are still arriving (serializer_thread.h).

#include "ledger/field_rules.h"
#include "ledger/query_p.h"
#include "ledger/serializer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ledger::detail {

// Writes the rows of one query, one JSON object each, into a RowSet's text. Works on the stored cells:
// the common columns (numbers, and text in UTF-8 or a one-byte code page) are written straight from
// their bytes, the rest as Field would read them.
class RowWriter {
public:
    // Writes the opening bracket. columns, page and result must outlive the writer.
    RowWriter(const std::vector<Column>& columns, const CodePage& page, const Separators& seps,
              std::size_t expectedRows, RowSet& result);

    // Appends the row that starts at row, or nothing when one of its values cannot be read as its rule
    // asks (the row is dropped).
    void write(const char* row, const BlobReader& blobs);
    // Writes the closing bracket.
    void close();

private:
    enum class Write { Value, Number, Utf8Text, CodePageText };
    struct Member {
        const Column* column;
        Rule rule;
        std::string key; // "\"name\":"
        Write write;
        std::size_t value; // its column of the row set's values; none for pictures
    };

    static void startMember(std::string& out, const Member& m, bool& firstMember);
    void writeValue(std::string& out, const Member& m, Cell cell, const BlobReader& blobs);
    // The text written since `from`, kept as the member's value.
    void keepText(const Member& m, std::size_t from);

    const CodePage& page_;
    std::string decimal_;
    QChar time_;
    RowSet& result_;
    std::vector<Member> members_;
    std::vector<Cell> cells_;
    bool firstRow_ = true;
};

} // namespace ledger::detail
