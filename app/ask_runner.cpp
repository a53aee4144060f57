#include "app/ask_runner.h"

namespace app {

AskRunner::AskRunner(QObject* parent)
    : QObject(parent) {}

AskRunner::~AskRunner() {
    // Joined here rather than by the member's destructor so the worker never outlives the object
    // it reports to; its last queued reports are discarded with the object.
    if (cancel_)
        cancel_->cancel();
    if (worker_.joinable())
        worker_.join();
}

bool AskRunner::start(AskRequest request, const LedgerQueries& queries) {
    if (running_)
        return false;
    if (worker_.joinable())
        worker_.join(); // a finished ask whose report was delivered; returns at once
    running_ = true;
    cancel_ = std::make_shared<AskCancel>();
    worker_ = std::jthread([this, request = std::move(request), queries, cancel = cancel_] {
        AskProgress progress;
        progress.rowsRead = [this](int count, const std::optional<QByteArray>& picture) {
            QMetaObject::invokeMethod(
                this, [this, count, picture] { emit rowsRead(count, picture); }, Qt::QueuedConnection);
        };
        progress.sending = [this] {
            QMetaObject::invokeMethod(
                this, [this] { emit sending(); }, Qt::QueuedConnection);
        };
        const AskOutcome outcome = runAsk(request, queries, *cancel, progress);
        QMetaObject::invokeMethod(
            this, [this, outcome] { onWorkerEnded(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void AskRunner::cancel() {
    if (running_ && cancel_)
        cancel_->cancel();
}

void AskRunner::onWorkerEnded(const AskOutcome& outcome) {
    if (worker_.joinable())
        worker_.join(); // the worker's last act was posting this report
    running_ = false;
    emit finished(outcome);
}

} // namespace app
