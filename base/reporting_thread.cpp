#include "base/reporting_thread.h"

namespace base {

ReportingThread::~ReportingThread() {
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

bool ReportingThread::start(Work work) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join(); // a run whose report has run: returns at once
    running_ = true;
    thread_ = std::jthread([this, work = std::move(work)](const std::stop_token& stop) {
        Report report = work(stop);
        // The work's last act: the thread is over once this is posted, so the report can join it.
        post([this, report = std::move(report)] {
            if (thread_.joinable())
                thread_.join();
            running_ = false;
            if (report)
                report();
        });
    });
    return true;
}

void ReportingThread::post(std::function<void()> call) const {
    QMetaObject::invokeMethod(owner_, std::move(call), Qt::QueuedConnection);
}

} // namespace base
