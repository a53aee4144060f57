/*
 * Runs one ask on a background worker and relays its progress to the owner's thread as signals.
 * Each progress callback posts its event back through worker_.post, and the worker's result is a
 * closure that emits finished. When a request is over budget, the worker blocks on decisionMade_
 * until decideBudget or a cancel wakes it. decision_ under decisionMutex_ is the state the two
 * threads share.
 */
#include "app/window/ask_runner.h"

#include "demo/demo.h"

#include <exception>

namespace app {

AskRunner::AskRunner(QObject* parent)
    : QObject(parent) {}

AskRunner::~AskRunner() {
    // Wakes a worker waiting for the budget decision; the worker member then joins it.
    wakeWithCancel();
}

bool AskRunner::start(AskRequest request) {
    // One ask at a time: a start while one runs returns false and leaves that ask alone.
    if (worker_.running())
        return false;
    // A fresh cancel flag for each ask. The worker holds its own shared copy, so the flag stays
    // valid for it even after a later start replaces cancel_.
    cancel_ = std::make_shared<AskCancel>();
    return worker_.start([this, request = std::move(request), cancel = cancel_](const std::stop_token&) {
        AskProgress progress;
        progress.rowsRead = [this](int count, const std::optional<QByteArray>& picture) {
            worker_.post([this, count, picture] { emit rowsRead(count, picture); });
        };
        progress.measured = [this](const RequestSize& size) {
            worker_.post([this, size] { emit measured(size); });
        };
        progress.overBudget = [this, cancel](const RequestSize& rows, const RequestSize& summary) {
            {
                const std::lock_guard lock(decisionMutex_);
                // Cleared before the signal is posted, so a choice left over from an earlier
                // prompt cannot answer this one.
                decision_.reset();
            }
            worker_.post([this, rows, summary] { emit overBudget(rows, summary); });
            return waitForDecision(*cancel);
        };
        progress.sending = [this] { worker_.post([this] { emit sending(); }); };
        AskOutcome outcome;
        try {
            // The ask only reads; the program makes its demo database where it is named.
            demo::ensureIfNamed(request.database);
            outcome = runAsk(request, *cancel, progress);
        } catch (const std::exception& e) {
            outcome.kind = AskOutcome::Kind::NotSent;
            outcome.message = QString::fromUtf8(e.what());
        }
        return [this, outcome] { emit finished(outcome); };
    });
}

void AskRunner::cancel() {
    if (worker_.running())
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
    // When a cancel wakes the wait and no choice was made, the answer is Cancel.
    return decision_.value_or(BudgetChoice::Cancel);
}

} // namespace app
