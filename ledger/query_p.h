#pragma once

// Private to the ledger library: what the serializer reads of a query beyond its public face, and how
// it follows a fetch while the rows arrive.

#include "ledger/codepage.h"
#include "ledger/field_value.h"
#include "ledger/query.h"
#include "ledger/row_store.h"

#include <cstddef>
#include <vector>

namespace ledger::detail {

// Follows a fetch, on the thread that fetches, so that rows can be read while later ones arrive.
class FetchObserver {
public:
    // The statement runs. The columns and the code page stay as they are until the query closes.
    virtual void started(const std::vector<Column>& columns, const CodePage& page) = 0;
    // count more rows are complete: their starts in the row store, whose bytes stay where they are
    // until the query closes. The array itself is valid only during the call.
    virtual void fetched(const char* const* rowStarts, std::size_t count) = 0;
    // No more rows come, whether the fetch ended or failed. Once it returns, the observer reads no row
    // on another thread, so the rows may be dropped.
    virtual void finished() noexcept = 0;

protected:
    ~FetchObserver() = default;
};

// The serializer's way into a query.
class QueryAccess {
public:
    // Query::open that tells observer of the fetch (nothing when the query is open already).
    static void open(Query& query, FetchObserver& observer);
    // Of an open query.
    [[nodiscard]] static const std::vector<Column>& columns(const Query& query);
    [[nodiscard]] static const CodePage& codePage(const Query& query);
    [[nodiscard]] static const RowStore& rows(const Query& query);
    [[nodiscard]] static const BlobReader& blobs(const Query& query);
};

} // namespace ledger::detail
