#include "ledger/row_store.h"

#include <algorithm>

namespace ledger::detail {

void RowStore::clear() noexcept {
    // Swapped out rather than cleared: the capacity of a large fetch is given back at once.
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    std::vector<const char*>().swap(rows_);
    current_ = nullptr;
    used_ = capacity_ = 0;
}

void RowStore::addBlock(std::size_t minBytes) {
    capacity_ = std::max(kBlock, minBytes);
    blocks_.emplace_back(new char[capacity_]);
    current_ = blocks_.back().get();
    used_ = 0;
}

} // namespace ledger::detail
