#pragma once

// The values a request's user message carries, column by column: what the program fetched or the
// server summed, held as values beside the text it wrote, so that nothing typed into a name or a note
// changes how they are read.

#include "base/decimal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace base {

class ValueTable {
public:
    enum class Kind : std::uint8_t {
        Number, // exact decimals, an amount or a quantity
        Count,  // a whole number of rows (a summary's entries)
        Text,   // a code, a name, a type: what a user can type
        Date,   // a date or a time as written
    };

    struct Column {
        std::string name; // the member's key as sent
        Kind kind = Kind::Text;
        int decimals = 0;                 // Number and Count: the values are units of 10^-decimals
        std::vector<Int128> numbers;      // Number and Count: one a row, kNoNumber for none
        std::vector<std::uint32_t> codes; // Text and Date: one a row, an index into values
        std::vector<std::string> values;  // Text and Date: each text once, UTF-8 as sent, first seen first

        [[nodiscard]] bool numeric() const { return kind == Kind::Number || kind == Kind::Count; }
        [[nodiscard]] std::string_view text(std::size_t row) const { return values[codes[row]]; }
    };

    // Columns come before the first row.
    std::size_t addColumn(std::string name, Kind kind, int decimals = 0);
    // The current row's value of a column.
    void addNumber(std::size_t column, Int128 units) { columns_[column].numbers.push_back(units); }
    void addText(std::size_t column, std::string_view text);
    // The current row is complete: a column given no value holds none (kNoNumber, empty text).
    void endRow();
    // The current row is left out, as if none of its values had been added.
    void dropRow();
    // Frees what only adding rows needs; rows may still be added after.
    void finish();

    [[nodiscard]] std::size_t rows() const { return rows_; }
    [[nodiscard]] std::size_t columnCount() const { return columns_.size(); }
    [[nodiscard]] const Column& column(std::size_t i) const { return columns_[i]; }
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Index = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;

    std::vector<Column> columns_;
    std::vector<Index> index_;             // per column: text to code, while rows are added
    std::vector<std::size_t> valuesAtRow_; // per column: how many texts the complete rows use
    std::size_t rows_ = 0;
};

} // namespace base
