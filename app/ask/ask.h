#pragma once

#include "ai/chat.h"
#include "ai/transport.h"
#include "app/ask/request_size.h"
#include "app/ask/settings.h"
#include "app/ask/values.h"
#include "figures/figure_check.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ledger {
class Connection;
} // namespace ledger

namespace app {

inline constexpr char kConnectingLine[] = "Connecting to Zelmora API...";

// The prompt box text as the system message's JSON string, quotes included.
[[nodiscard]] std::string systemContentFor(const QString& prompt);

// The model name as the JSON string placed after the model key of every request.
[[nodiscard]] std::string modelLiteralFor(const QString& model);

// The most tokens a request may have: the override, else the context less the answer's reserve.
[[nodiscard]] long long tokenBudget(const Settings& settings, std::optional<long long> override);

// What to do with a request over the budget.
enum class BudgetChoice { SendSummary, SendAnyway, Cancel };

// One question about the ledger, as the window's controls or the command line's options give it.
struct AskRequest {
    ReportKind kind = ReportKind::TrialBalance;
    QDate from;
    QDate to;
    bool arabic = false;           // the language of the kind's preset prompt
    std::optional<QString> prompt; // the role prompt sent; the preset when none is given
    QString database;              // the ledger database string
    Settings settings;
    bool dryRun = false; // build the request body and send nothing
    RequestForm form = RequestForm::Rows;
    bool force = false;                 // send the rows even over the budget
    std::optional<long long> maxTokens; // this run's budget instead of the settings'

    [[nodiscard]] QString rolePrompt() const;
};

// How an ask ended. The answer box's text and the command line's exit status both come from it.
struct AskOutcome {
    using Kind = OutcomeKind;
    Kind kind = Kind::NotSent;
    ai::ChatResult reply;            // the exchange's result; also Cancelled for a cancel while reading
    QString message;                 // NotSent only: why
    std::string body;                // DryRun only
    int rowCount = -1;               // rows read; -1 when none were
    std::optional<RequestSize> size; // of the body built (sent, or shown for a dry run)
    // OverBudget only: the budget the request is over, and the summary's size when one was measured.
    long long budget = 0;
    std::optional<RequestSize> summarySize;
    QDateTime askedAt;      // when the ask began
    QString bodySha256;     // of the body sent (or shown for a dry run); empty when none
    qint64 historyId = 0;   // the ask's entry in the history; 0 when it was not written
    QString historyWarning; // why the history was not written, or that a damaged one was replaced
    // Answer only: the answer's figures, each found in the data sent or not.
    std::optional<figures::FigureCheck> figures;

    [[nodiscard]] static AskOutcome fromReply(const ai::ChatResult& reply, int rowCount);
};

// The text shown for an outcome: the reply's display text, the dry run's body, why it was not sent,
// or the sizes of a request over the budget.
[[nodiscard]] QString displayText(const AskOutcome& outcome);

// Stops a running ask from another thread: the statement on the database server as well as the
// exchange with the service. Thread-safe.
class AskCancel {
public:
    void cancel() noexcept;
    [[nodiscard]] bool cancelled() const noexcept { return transport_.cancelled(); }
    [[nodiscard]] const ai::CancelToken* transport() const noexcept { return &transport_; }
    // While a connection is watched, cancel() also stops the statement running on it. The watcher
    // unwatches (nullptr) before the connection goes.
    void watch(ledger::Connection* connection) noexcept;

private:
    std::mutex mutex_;
    ai::CancelToken transport_;
    ledger::Connection* watched_ = nullptr;
};

// What an ask reports while it runs, on the thread that runs it. Either may be empty.
struct AskProgress {
    // The rows are read: their number and the last picture a large-object field held.
    std::function<void(int count, const std::optional<QByteArray>& picture)> rowsRead;
    // The body is built and measured.
    std::function<void(const RequestSize& size)> measured;
    // The rows are over the budget: what to do, given their size and the summary's. Without it the
    // request is not sent.
    std::function<BudgetChoice(const RequestSize& rows, const RequestSize& summary)> overBudget;
    // The request is about to be sent.
    std::function<void()> sending;
};

// The one ask path of the program: attaches to the request's database with a connection of its own,
// reads and serializes the chosen statement's rows for the date range, leaves the database, and sends
// the rows with the role prompt (or only builds the body for a dry run). Never throws: every end is an
// outcome. Every ask is written to the history (settings' historyPath()); a history that cannot be
// written leaves historyWarning and the ask as it was. Blocks the calling thread; runs on any thread,
// and owns everything it uses. The database must exist: making the demo one is the caller's.
[[nodiscard]] AskOutcome runAsk(const AskRequest& request, AskCancel& cancel,
                                const AskProgress& progress = {});

} // namespace app
