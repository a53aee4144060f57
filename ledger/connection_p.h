#pragma once

#include "ledger/connection.h"
#include "ledger/fb.h"
#include "ledger/query.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ledger {

namespace detail {

// The part of a connection that other threads touch: what fb_cancel_operation needs, under a lock
// that the owner thread also takes before it detaches, so a cancel never reaches a freed handle.
// Firebird refuses a cancel while no call runs, and a cancel that lands as a call ends stays pending
// and fails the attachment's next call (seen on 3.0, embedded and over TCP). So a cancel goes through
// only while a statement opens, at most once, and the owner drops whatever may be left pending
// (fb_cancel_disable, then fb_cancel_enable) before it uses the attachment for anything else.
class CancelSwitch {
public:
    // Owner thread: the attachment's handle once attached, 0 before it detaches.
    void publish(isc_db_handle handle) noexcept;
    // Owner thread, between two client calls of a running statement: throws the cancelled error when
    // a cancel came. An atomic load when none did, so it can sit in the fetch loop.
    void check() {
        if (requested_.load(std::memory_order_relaxed))
            settleAndThrow();
    }
    // Any thread.
    void request() noexcept;

    // Owner thread: lets cancels through for the life of one statement's open().
    class Running {
    public:
        explicit Running(CancelSwitch& s) noexcept;
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        CancelSwitch& s_;
    };

private:
    [[noreturn]] void settleAndThrow();
    void dropPendingLocked() noexcept;

    std::mutex mutex_;
    isc_db_handle handle_ = 0;
    bool running_ = false;
    bool raised_ = false;
    std::atomic<bool> requested_{false};
};

} // namespace detail

struct Connection::Impl {
    ConnectionParams params;
    detail::Attachment attachment;
    // Queries holding a transaction on this attachment; closed before it detaches.
    std::vector<Query::Impl*> openQueries;
    detail::CancelSwitch cancel;

    void open();
    // Closes the open queries, then the attachment. Never throws.
    void detach() noexcept;
};

} // namespace ledger
