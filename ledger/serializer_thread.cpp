/*
 * Runs a query's RowWriter on a worker thread fed by the query thread's fetch callbacks. started
 * resets all state and starts the thread unless a column is a large object; fetched queues row
 * pointers under the mutex and wakes the worker; finished sets done_ and joins. run drains the
 * queue in batches, writes them outside the lock, reports the text to the sink and keeps any
 * exception for rethrow.
 */
#include "ledger/serializer_thread.h"

#include "ledger/error.h"

#include <algorithm>

namespace ledger::detail {
namespace {

// Stands in for a query's large objects where none can be read: while the rows are still arriving.
struct NoBlobs final : BlobReader {
    QByteArray readBlob(Cell) const override {
        throw Error(QStringLiteral("No large object can be read here"));
    }
};

} // namespace

FollowingWriter::FollowingWriter(const Separators& seps, std::size_t expectedRows, RowSet& result,
                                 TextSink* sink)
    : seps_(seps)
    , expectedRows_(expectedRows)
    , result_(result)
    , sink_(sink) {}

FollowingWriter::~FollowingWriter() {
    // Joining here keeps the worker from outliving the writer and result it uses; with no thread
    // started this does nothing.
    finished();
}

void FollowingWriter::started(const std::vector<Column>& columns, const CodePage& page) {
    // Again after a failed fetch, when the query reads once more on a fresh attachment.
    writer_.reset();
    result_ = RowSet{};
    written_ = 0;
    done_ = false;
    pending_.clear();
    error_ = nullptr;
    if (sink_)
        sink_->restarted();
    // A large-object column leaves no writer and no thread, so fetched and finished return at once
    // and writer() gives null.
    if (std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.sqltype == SQL_BLOB; }))
        return;
    writer_.emplace(columns, page, seps_, expectedRows_, result_);
    worker_ = std::jthread([this] { run(); });
}

void FollowingWriter::fetched(const char* const* rowStarts, std::size_t count) {
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), rowStarts, rowStarts + count);
    }
    ready_.notify_one();
}

void FollowingWriter::finished() noexcept {
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ready_.notify_one();
    worker_.join();
}

void FollowingWriter::rethrow() const {
    if (error_)
        std::rethrow_exception(error_);
}

void FollowingWriter::run() noexcept {
    try {
        const NoBlobs noBlobs;
        std::vector<const char*> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // The predicate also covers a notify sent before the wait began.
                ready_.wait(lock, [this] { return !pending_.empty() || done_; });
                // Empty here means done_ is set, so rows queued before finished are still written
                // before the thread ends.
                if (pending_.empty())
                    return;
                // Taking the rows out lets the query thread keep queuing while this batch is
                // written without the lock.
                batch.swap(pending_);
            }
            for (const char* row : batch)
                writer_->write(row, noBlobs);
            written_ += batch.size();
            batch.clear();
            if (sink_)
                sink_->written(result_.text);
        }
    } catch (...) {
        // Rethrown on the query's thread once this one has ended.
        error_ = std::current_exception();
    }
}

} // namespace ledger::detail
