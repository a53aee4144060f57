#pragma once

#include "app/ask.h"

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace app {

// Runs asks on a worker thread so the window stays responsive and can stop them, the database read
// included. Lives on and is used from one thread (the window's); its signals arrive there, queued.
// Every accepted start() gives exactly one finished(), after rowsRead() and sending() when the ask
// got that far.
class AskRunner : public QObject {
    Q_OBJECT
public:
    explicit AskRunner(QObject* parent = nullptr);
    // Cancels a running ask and waits for its worker: the queries it uses may be destroyed next.
    ~AskRunner() override;

    // Starts the ask and returns at once; false, starting nothing, while one still runs. The queries
    // must outlive the ask and stay untouched until finished() is delivered.
    bool start(AskRequest request, const LedgerQueries& queries);
    // Asks the running ask to end now; finished() follows with a Cancelled outcome unless it was done.
    void cancel();
    // True from an accepted start() until its finished() is delivered.
    [[nodiscard]] bool isRunning() const { return running_; }
    // The answer to overBudget(); the ask waits for it (or for a cancel).
    void decideBudget(BudgetChoice choice);

signals:
    void rowsRead(int count, const std::optional<QByteArray>& picture);
    void measured(const app::RequestSize& size);
    // The rows are over the budget: the receiver asks the user and calls decideBudget().
    void overBudget(const app::RequestSize& rows, const app::RequestSize& summary);
    void sending();
    void finished(const app::AskOutcome& outcome);

private:
    void onWorkerEnded(const AskOutcome& outcome);
    BudgetChoice waitForDecision(const AskCancel& cancel);
    void wakeWithCancel();

    // The window's answer to overBudget(), handed to the worker.
    std::mutex decisionMutex_;
    std::condition_variable decisionMade_;
    std::optional<BudgetChoice> decision_;

    std::shared_ptr<AskCancel> cancel_;
    std::jthread worker_;
    bool running_ = false;
};

} // namespace app
