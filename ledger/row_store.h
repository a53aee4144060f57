#pragma once

// Private to the ledger library: the fetched rows of an open query, kept in memory.

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace ledger::detail {

// One value of a stored row: its bytes as the column holds them, or null.
struct Cell {
    const char* data = nullptr;
    qint32 length = -1; // -1: null
};

// The rows of one fetch block, packed: per row and column a 4-byte length (-1 for null) followed by
// the column's bytes. Storage grows in blocks that never move, so a large result is never copied and
// pages reserved but not yet written cost no memory.
class RowStore {
public:
    void clear() noexcept;

    // A row is written as beginRow (room for its largest possible size), putCell for each column in
    // order, then endRow with where the last putCell left off.
    [[nodiscard]] char* beginRow(std::size_t maxBytes) {
        if (capacity_ - used_ < maxBytes)
            addBlock(maxBytes);
        return current_ + used_;
    }
    [[nodiscard]] static char* putCell(char* dst, Cell cell) noexcept {
        std::memcpy(dst, &cell.length, sizeof cell.length);
        dst += sizeof cell.length;
        if (cell.length > 0) {
            std::memcpy(dst, cell.data, static_cast<std::size_t>(cell.length));
            dst += cell.length;
        }
        return dst;
    }
    void endRow(const char* end) {
        char* const row = current_ + used_;
        rows_.push_back(row);
        used_ += static_cast<std::size_t>(end - row);
    }

    // The most room a value of up to maxLength bytes takes in a row, to size beginRow.
    [[nodiscard]] static constexpr std::size_t cellSize(std::size_t maxLength) noexcept {
        return sizeof(qint32) + maxLength;
    }

    [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }
    [[nodiscard]] Cell cell(std::size_t row, int column) const noexcept {
        const char* p = rows_[row];
        for (int c = 0; c < column; ++c)
            (void)nextCell(p);
        return nextCell(p);
    }
    // Where each row begins, in fetch order; moves when a row is added.
    [[nodiscard]] const char* const* rowStarts() const noexcept { return rows_.data(); }
    // Reads the cell at p and moves p to the next one: a row's cells, one call each, from its start.
    [[nodiscard]] static Cell nextCell(const char*& p) noexcept {
        qint32 len;
        std::memcpy(&len, p, sizeof len);
        p += sizeof len;
        const Cell cell{p, len};
        if (len > 0)
            p += len;
        return cell;
    }

private:
    void addBlock(std::size_t minBytes);

    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<const char*> rows_;
    char* current_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace ledger::detail
