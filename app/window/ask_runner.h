#pragma once

#include "app/ask/ask.h"
#include "base/reporting_thread.h"

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

// Runs asks on a worker thread so the window stays responsive and can stop them, the database read
// included. Each ask owns everything it uses: its request, its settings and its own database
// connection, so nothing the window holds is touched while it runs. Lives on and is used from one
// thread (the window's); its signals arrive there, queued. Every accepted start() gives exactly one
// finished(), after rowsRead() and sending() when the ask got that far.
class AskRunner : public QObject {
    Q_OBJECT
public:
    explicit AskRunner(QObject* parent = nullptr);
    // Cancels a running ask and waits for its worker.
    ~AskRunner() override;

    // Starts the ask and returns at once; false, starting nothing, while one still runs. The demo
    // database is made first when the request names it.
    bool start(AskRequest request);
    // Asks the running ask to end now; finished() follows with a Cancelled outcome unless it was done.
    void cancel();
    // True from an accepted start() until its finished() is delivered.
    [[nodiscard]] bool isRunning() const { return worker_.running(); }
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
    BudgetChoice waitForDecision(const AskCancel& cancel);
    void wakeWithCancel();

    // The window's answer to overBudget(), handed to the worker.
    std::mutex decisionMutex_;
    std::condition_variable decisionMade_;
    std::optional<BudgetChoice> decision_;

    std::shared_ptr<AskCancel> cancel_;
    // Last, so it is destroyed first: the worker it joins uses the members above.
    base::ReportingThread worker_{this};
};

} // namespace app
