#pragma once

#include "ledger/client_sockets.h"
#include "ledger/connection.h"
#include "ledger/fb.h"
#include "ledger/query.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ledger {

namespace detail {

// Limits on what a connection waits for from a database server over TCP. The client gives up on a
// server that never answers only after its connect time-out, which covers the first answer and not
// the handshake or the log-in, and it waits for ever on a server that stops answering a statement
// without closing the connection. A thread of the connection watches the calls under way: when one
// goes past its limit without a call returning, it shuts down the connection's socket, the blocked call
// returns with a network error, and the owner reports the limit instead (throwIfReached).
class Watchdog {
public:
    enum class Limit { None, Connect, Read };

    Watchdog() = default;
    ~Watchdog() = default; // the thread, declared last, stops first
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Owner thread. Zero: no limit.
    void setLimits(std::chrono::seconds connect, std::chrono::seconds read);
    // Owner thread, before each attach: the server over TCP, or none for the in-process engine, which
    // nothing is watched for. Starts the watching thread the first time a limit can apply.
    void setServer(std::optional<ServerAddress> server);

    // Owner thread: one attach under the connect limit. The sockets that appear while it runs and lead
    // to the server are the attachment's; attaches in other threads must wait (the caller's lock).
    class Attaching {
    public:
        explicit Attaching(Watchdog& w);
        ~Attaching();
        Attaching(const Attaching&) = delete;
        Attaching& operator=(const Attaching&) = delete;
        // The attach returned: its sockets become the ones the read limit shuts down.
        void succeeded();

    private:
        Watchdog& w_;
        Limit outer_ = Limit::None;
    };

    // Owner thread: a statement's calls, or a detach, under the read limit.
    class Reading {
    public:
        explicit Reading(Watchdog& w) noexcept;
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        Watchdog& w_;
        Limit outer_ = Limit::None;
    };

    // Owner thread: a call returned. Plain atomic loads and stores, cheap enough for the fetch loop.
    void progress() noexcept {
        progress_.store(progress_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Owner thread, the attachment is gone.
    void detached();

    // Any thread: the connection is given up. From now on every watch shuts the connection's sockets
    // down as soon as it begins, and again while it lasts, as a limit reached does.
    void abandon() noexcept;
    [[nodiscard]] bool abandoned() const noexcept;

    // Owner thread: throws the cancelled error once abandoned, else the error of the limit that shut
    // the connection down since the watch under way began, if one did.
    void throwIfReached() const;
    // The error a limit reached is reported with: which limit, the server and the seconds.
    [[nodiscard]] Error limitError(Limit limit) const;
    // Runs work; an Error it throws after a limit shut the connection down is reported as that limit.
    template <typename Work> void guard(Work&& work) {
        try {
            work();
        } catch (const Error&) {
            throwIfReached();
            throw;
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    void begin(Limit limit, Limit& outer) noexcept;
    void end(Limit outer) noexcept;
    [[nodiscard]] std::chrono::milliseconds limitLocked(Limit limit) const;
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<ServerAddress> server_;
    std::chrono::seconds connect_{0};
    std::chrono::seconds read_{0};
    Limit active_ = Limit::None;
    std::uint64_t generation_ = 0;   // changes with every watch begun or ended
    Clock::time_point since_;        // the watch's start, or the last progress the thread saw
    std::uint64_t progressSeen_ = 0; // progress_ as the thread last saw it
    Limit reached_ = Limit::None;
    bool abandoned_ = false;
    SocketIds before_;  // the process's sockets before the attach under way
    SocketIds sockets_; // the attachment's
    std::atomic<std::uint64_t> progress_{0};
    std::jthread thread_;
};

// The part of a connection that other threads touch: what fb_cancel_operation needs, under a lock
// that the owner thread also takes before it detaches, so a cancel never reaches a freed handle.
// Firebird refuses a cancel while no call runs, and a cancel that lands as a call ends stays pending
// and fails the attachment's next call (seen on 3.0, embedded and over TCP). So a cancel goes through
// only while a statement opens, at most once, and the owner drops whatever may be left pending
// (fb_cancel_disable, then fb_cancel_enable) before it uses the attachment for anything else.
class CancelSwitch {
public:
    // The watchdog hears of every call that returns (check) and watches every statement (Running).
    explicit CancelSwitch(Watchdog& watchdog) noexcept
        : watchdog_(watchdog) {}

    // Owner thread: the attachment's handle once attached, 0 before it detaches.
    void publish(isc_db_handle handle) noexcept;
    // Owner thread, between two client calls of a running statement: throws the cancelled error when
    // a cancel came. Atomic loads and a store when none did, so it can sit in the fetch loop.
    void check() {
        watchdog_.progress();
        if (requested_.load(std::memory_order_relaxed))
            settleAndThrow();
    }
    // Any thread.
    void request() noexcept;
    // Any thread, after Watchdog::abandon(): cancels the statement under way, and every one after it at
    // its first check.
    void abandon() noexcept;

    // Owner thread: lets cancels through, and watches the read limit, for the life of one statement's
    // open().
    class Running {
    public:
        explicit Running(CancelSwitch& s) noexcept;
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        CancelSwitch& s_;
        Watchdog::Reading reading_;
    };

private:
    [[noreturn]] void settleAndThrow();
    void dropPendingLocked() noexcept;

    Watchdog& watchdog_;
    std::mutex mutex_;
    isc_db_handle handle_ = 0;
    bool running_ = false;
    bool raised_ = false;
    std::atomic<bool> requested_{false};
    std::atomic<bool> abandoned_{false};
};

} // namespace detail

struct Connection::Impl {
    ConnectionParams params;
    detail::Attachment attachment;
    // Queries holding a transaction on this attachment; closed before it detaches.
    std::vector<Query::Impl*> openQueries;
    detail::Watchdog watchdog;
    detail::CancelSwitch cancel{watchdog};

    // Throws the cancelled error once abandoned, without attaching.
    void open();
    // Closes the open queries, then the attachment. Never throws.
    void detach() noexcept;
};

} // namespace ledger
