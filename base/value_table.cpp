/*
 * Stores a table column by column: numeric columns keep one number per row, text columns keep each
 * distinct text once in values and, per row, its code into them. Cells are filled with addText and
 * the rows closed with endRow, which pads any cell left unset; dropRow discards the row being
 * filled instead. The per-column index from text to code serves loading only: finish frees it, and
 * a later addText rebuilds it from values.
 */
#include "base/value_table.h"

namespace base {

std::size_t ValueTable::addColumn(std::string name, Kind kind, int decimals) {
    Column c;
    c.name = std::move(name);
    c.kind = kind;
    c.decimals = decimals;
    columns_.push_back(std::move(c));
    index_.emplace_back();
    valuesAtRow_.push_back(0);
    return columns_.size() - 1;
}

void ValueTable::addText(std::size_t column, std::string_view text) {
    Column& c = columns_[column];
    // Rows come grouped more often than not (an account's entries, a day's): the last row's text
    // saves the look-up.
    if (!c.codes.empty() && c.values[c.codes.back()] == text) {
        c.codes.push_back(c.codes.back());
        return;
    }
    Index& index = index_[column];
    if (index.empty() && !c.values.empty()) // after finish()
        for (std::size_t v = 0; v < c.values.size(); ++v)
            index.emplace(c.values[v], static_cast<std::uint32_t>(v));
    auto it = index.find(text);
    if (it == index.end()) {
        it = index.emplace(std::string(text), static_cast<std::uint32_t>(c.values.size())).first;
        c.values.emplace_back(text);
    }
    c.codes.push_back(it->second);
}

void ValueTable::endRow() {
    ++rows_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        if (c.numeric()) {
            // A number never set in this row is kNoNumber.
            c.numbers.resize(rows_, kNoNumber);
        } else {
            if (c.codes.size() < rows_)
                addText(i, {});
            c.codes.resize(rows_);
            // How many texts existed when the last complete row ended; dropRow erases those added
            // after it.
            valuesAtRow_[i] = c.values.size();
        }
    }
}

void ValueTable::dropRow() {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        // Cuts each column back to rows_ entries, discarding the cells of the row not yet ended,
        // while ended rows stay.
        c.numbers.resize(std::min(c.numbers.size(), rows_));
        c.codes.resize(std::min(c.codes.size(), rows_));
        // Texts only the dropped row used go with it.
        for (std::size_t v = valuesAtRow_[i]; v < c.values.size(); ++v)
            index_[i].erase(c.values[v]);
        c.values.resize(std::min(c.values.size(), valuesAtRow_[i]));
    }
}

void ValueTable::finish() {
    for (Index& index : index_)
        Index().swap(index);
}

std::optional<std::size_t> ValueTable::find(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name)
            return i;
    return std::nullopt;
}

} // namespace base
