#include "app/command_line/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace app {
namespace {

sigset_t signalSet(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : signals)
        sigaddset(&set, s);
    return set;
}

} // namespace

void blockStopSignals() {
    const sigset_t set = signalSet({SIGINT, SIGTERM});
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void endBySignal(int signal) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    const sigset_t set = signalSet({signal});
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // the shell's status for it, should the default action not end the process
}

struct StopSignals::Impl {
    int signalFd = -1;
    int wakeFd = -1;
    std::atomic<int> received{0};
    std::mutex mutex;
    std::function<void()> action;
    std::chrono::milliseconds grace{0};
    std::thread thread;

    void run();
};

void StopSignals::Impl::run() {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        signalfd_siginfo info{};
        if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        received = signal;
        std::chrono::milliseconds wait{0};
        {
            const std::lock_guard lock(mutex);
            if (action) {
                action();
                wait = grace;
            }
        }
        if (wait.count() > 0) {
            // The stopped run ends, and its thread ends the process (endIfSignalled). The grace running
            // out, or a second signal, ends it here.
            pollfd again{signalFd, POLLIN, 0};
            ::poll(&again, 1, static_cast<int>(wait.count()));
        }
        endBySignal(signal);
    }
}

StopSignals::StopSignals()
    : d_(std::make_unique<Impl>()) {
    sigset_t received;
    sigemptyset(&received);
    for (const int s : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        // Ignored from the start, as in a background job of a script: it stays ignored.
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&received, s);
    }
    blockStopSignals(); // in this thread at least, should main have started others before
    d_->signalFd = ::signalfd(-1, &received, SFD_CLOEXEC);
    d_->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (d_->signalFd < 0 || d_->wakeFd < 0) {
        ::close(d_->signalFd);
        ::close(d_->wakeFd);
        throw std::runtime_error("Nuvexa: cannot receive stop signals");
    }
    d_->thread = std::thread([impl = d_.get()] { impl->run(); });
}

StopSignals::~StopSignals() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(d_->wakeFd, &one, sizeof one);
    d_->thread.join();
    ::close(d_->signalFd);
    ::close(d_->wakeFd);
}

StopSignals::Action::Action(StopSignals& owner, std::function<void()> action, std::chrono::milliseconds grace)
    : signals_(owner) {
    const std::lock_guard lock(signals_.d_->mutex);
    signals_.d_->action = std::move(action);
    signals_.d_->grace = grace;
}

StopSignals::Action::~Action() {
    const std::lock_guard lock(signals_.d_->mutex);
    signals_.d_->action = nullptr;
}

void StopSignals::endIfSignalled() const {
    if (const int signal = d_->received.load())
        endBySignal(signal);
}

} // namespace app
