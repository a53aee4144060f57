#pragma once

// SIGINT and SIGTERM for a headless run. The Firebird client and the embedded engine install handlers
// for both that start the library's own shutdown and let the process run on: while a call is under
// way (an attach to a server that never answers) that shutdown waits for it, spinning on a core, and
// one that completes exits with status 0. So the two signals are kept from every thread: blocked in
// main before any thread starts, a mask every later thread inherits, and received by one thread of
// StopSignals, which stops the run and ends the process by the signal.

#include <chrono>
#include <functional>
#include <memory>

namespace app {

// Blocks SIGINT and SIGTERM in the calling thread. Called first in main, before any thread exists.
void blockStopSignals();

// Ends the process by the signal's default action, as a shell or a scheduler expects of a program
// stopped by it. Never returns.
[[noreturn]] void endBySignal(int signal);

// Receives SIGINT and SIGTERM on its own thread while it lives (not one the process ignored when it
// started, as a background job of a script does). Without a stop action a signal ends the process at
// once; with one, the action runs first (on the receiving thread) and the run has up to the grace to
// end, after which, or at a second signal, the process ends anyway.
class StopSignals {
public:
    // Throws std::runtime_error when the signals cannot be received.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The stop action for its life; its end waits for the action if it is under way, so what the
    // action uses may go right after. The action must not throw.
    class Action {
    public:
        Action(StopSignals& owner, std::function<void()> action, std::chrono::milliseconds grace);
        ~Action();
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        StopSignals& signals_;
    };

    // Ends the process by the signal if one came; otherwise returns.
    void endIfSignalled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace app
