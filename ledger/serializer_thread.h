#pragma once

// Private to the ledger library: the thread that serializes a query's rows while the query's thread
// fetches the next ones.

#include "ledger/query_p.h"
#include "ledger/serializer.h"
#include "ledger/serializer_p.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ledger::detail {

// Serializes the rows on a thread of its own while the query's thread fetches the next ones, so the
// text is ready about when the last row is. Not for large objects, which can only be read once the
// fetch is over; those rows are left to the caller. The observer calls come on the query's thread.
class FollowingWriter final : public FetchObserver {
public:
    // result and sink must outlive the writer; sink may be null.
    FollowingWriter(const Separators& seps, std::size_t expectedRows, RowSet& result, TextSink* sink);
    ~FollowingWriter();
    FollowingWriter(const FollowingWriter&) = delete;
    FollowingWriter& operator=(const FollowingWriter&) = delete;

    void started(const std::vector<Column>& columns, const CodePage& page) override;
    void fetched(const char* const* rowStarts, std::size_t count) override;
    void finished() noexcept override;

    // After the fetch: the writer that holds the rows written so far, if the rows were followed.
    [[nodiscard]] RowWriter* writer() { return writer_ ? &*writer_ : nullptr; }
    [[nodiscard]] std::size_t written() const { return written_; }
    // After the fetch: what the thread threw, if it did.
    void rethrow() const;

private:
    void run() noexcept;

    Separators seps_;
    std::size_t expectedRows_;
    RowSet& result_;
    TextSink* sink_;
    std::optional<RowWriter> writer_;
    std::size_t written_ = 0;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<const char*> pending_;
    bool done_ = false;
    std::jthread worker_; // last: ends before what it uses
};

} // namespace ledger::detail
