#pragma once

#include <QObject>

#include <functional>
#include <stop_token>
#include <thread>

namespace base {

// One piece of work at a time on a thread of its own, whose end is reported on the owner's thread:
// the work returns its report, which runs there, queued, once the thread is joined. The owner and
// this object live on one thread (the window's) and are used from it only, but for post(), which the
// work calls. Reports still queued when the owner goes are dropped with it.
class ReportingThread {
public:
    // The report of one run: what to do on the owner's thread when the work is over.
    using Report = std::function<void()>;
    using Work = std::function<Report(std::stop_token stop)>;

    explicit ReportingThread(QObject* owner)
        : owner_(owner) {}
    // Asks the work to stop and waits for it: the work never outlives the owner it reports to.
    ~ReportingThread();
    ReportingThread(const ReportingThread&) = delete;
    ReportingThread& operator=(const ReportingThread&) = delete;

    // Starts `work` and returns at once; false, starting nothing, while a run is still running.
    bool start(Work work);
    // The work's stop token asks it to end; its report still follows.
    void requestStop() noexcept { thread_.request_stop(); }
    // True from an accepted start() until its report has run.
    [[nodiscard]] bool running() const noexcept { return running_; }

    // From the work's thread: runs `call` on the owner's thread, queued, before the run's report.
    void post(std::function<void()> call) const;

private:
    QObject* owner_;
    std::jthread thread_;
    bool running_ = false;
};

} // namespace base
