#include "app/ask_runner.h"

namespace app {

AskRunner::AskRunner(QObject* parent)
    : QObject(parent) {}

AskRunner::~AskRunner() {
    // Joined here rather than by the member's destructor so the worker never outlives the object
    // it reports to; its last queued reports are discarded with the object.
    wakeWithCancel();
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
        progress.measured = [this](const RequestSize& size) {
            QMetaObject::invokeMethod(
                this, [this, size] { emit measured(size); }, Qt::QueuedConnection);
        };
        progress.overBudget = [this, cancel](const RequestSize& rows, const RequestSize& summary) {
            {
                const std::lock_guard lock(decisionMutex_);
                decision_.reset();
            }
            QMetaObject::invokeMethod(
                this, [this, rows, summary] { emit overBudget(rows, summary); }, Qt::QueuedConnection);
            return waitForDecision(*cancel);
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
    if (running_)
        wakeWithCancel();
}

void AskRunner::wakeWithCancel() {
    if (cancel_)
        cancel_->cancel();
    // Taken so a worker between its check and its wait cannot miss the wake-up.
    { const std::lock_guard lock(decisionMutex_); }
    decisionMade_.notify_all();
}

void AskRunner::decideBudget(BudgetChoice choice) {
    {
        const std::lock_guard lock(decisionMutex_);
        decision_ = choice;
    }
    decisionMade_.notify_all();
}

BudgetChoice AskRunner::waitForDecision(const AskCancel& cancel) {
    std::unique_lock lock(decisionMutex_);
    decisionMade_.wait(lock, [&] { return decision_.has_value() || cancel.cancelled(); });
    return decision_.value_or(BudgetChoice::Cancel);
}

void AskRunner::onWorkerEnded(const AskOutcome& outcome) {
    if (worker_.joinable())
        worker_.join(); // the worker's last act was posting this report
    running_ = false;
    emit finished(outcome);
}

} // namespace app
