#pragma once

#include "ai/chat.h"
#include "ai/transport.h"
#include "app/settings.h"
#include "figures/figure_check.h"
#include "history/history.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ledger {
class Connection;
class Query;
} // namespace ledger

namespace app {

inline constexpr char kConnectingLine[] = "Connecting to Zelmora API...";

// True when the report kind, lowercased in ASCII letters only, is "trial balance":
// that kind reads ledger entries, every other text (even none) stock movements.
[[nodiscard]] bool isTrialBalance(QStringView kind);

// The prompt box text as the system message's JSON string, quotes included.
[[nodiscard]] std::string systemContentFor(const QString& prompt);

// The model name as the JSON string placed after the model key of every request.
[[nodiscard]] std::string modelLiteralFor(const QString& model);

// Where and how the service is reached: the base URL and time-out from the settings, the CA
// bundle and proxies from the environment.
[[nodiscard]] ai::ServiceConfig serviceConfigFor(const Settings& settings);

// The embedded Firebird engine takes over SIGINT and SIGTERM for its own shutdown and then lets the
// process run on. Called after reading the rows, so Ctrl+C, a scheduler's stop or the session's end
// still end the program while it waits for the service.
void restoreStopSignals();

// One question about the ledger, as the window's controls or the command line's options give it.
// What the user message holds: the rows of the range, or the server's per-account summary of them.
enum class RequestForm { Rows, Summary };

// The size of one request body before it is sent.
struct RequestSize {
    RequestForm form = RequestForm::Rows;
    int rows = 0;                 // rows sent (Rows) or groups of the summary (Summary)
    long long rowsInRange = 0;    // rows of the range: more than `rows` when the fetch limit cut them
    long long bytes = 0;          // of the whole body
    long long tokens = 0;         // of the whole body, in o200k_base
    bool tokensEstimated = false; // the service's model may count with another tokenizer
    [[nodiscard]] bool cut() const { return form == RequestForm::Rows && rowsInRange > rows; }
};

// A count as the office reads it, whatever the machine's locale: 31,204.
[[nodiscard]] QString grouped(long long n);
// The figures line: "820 rows · 96 KB · 31,204 tokens", "≈" before an estimate; a summary's begins
// "summary of 852 rows in 76 groups".
[[nodiscard]] QString figuresLine(const RequestSize& size);
// The same without saying which form it is: "852 rows in 76 groups · 13 KB · 3,385 tokens".
[[nodiscard]] QString sizeLine(const RequestSize& size);
// The notice for rows left out by the fetch limit, naming how to send all of them: `howToAll` is
// "use --summary" or "send the summary".
[[nodiscard]] QString cutNotice(const RequestSize& size, const QString& howToAll);
// What the service said the ask took, and its cost when prices are set: "31,210 + 512 tokens · 0.0813".
[[nodiscard]] QString usageLine(const ai::TokenUsage& usage, const Settings& settings);

// The most tokens a request may have: the override, else the context less the answer's reserve.
[[nodiscard]] long long tokenBudget(const Settings& settings, std::optional<long long> override);

// What to do with a request over the budget.
enum class BudgetChoice { SendSummary, SendAnyway, Cancel };

struct AskRequest {
    QString kind; // the report kind as the window lists it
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
    enum class Kind {
        Answer,
        ServiceError,
        ParseCrash,
        Fallback,
        HttpStatus,
        Failure,    // the exchange failed (transport, encoding)
        Cancelled,  // stopped on request, while reading the rows or during the exchange
        DryRun,     // body holds the request that would have been sent
        NotSent,    // the rows could not be read or the request was refused; message says why
        OverBudget, // nothing was sent: the request is over the budget; message says the sizes
    };
    Kind kind = Kind::NotSent;
    ai::ChatResult reply;            // the exchange's result; also Cancelled for a cancel while reading
    QString message;                 // NotSent only
    std::string body;                // DryRun only
    int rowCount = -1;               // rows read; -1 when none were
    std::optional<RequestSize> size; // of the body built (sent, or shown for a dry run)
    QDateTime askedAt;               // when the ask began
    QString bodySha256;              // of the body sent (or shown for a dry run); empty when none
    qint64 historyId = 0;            // the ask's entry in the history; 0 when it was not written
    QString historyWarning;          // why the history was not written, or that a damaged one was replaced
    // Answer only: the answer's figures, each found in the data sent or not.
    std::optional<figures::FigureCheck> figures;

    [[nodiscard]] static AskOutcome fromReply(const ai::ChatResult& reply, int rowCount);
};

// The figures of `answer` checked against `sent`, the user message's rows or summary as JSON text with
// amounts written with `decimal`.
[[nodiscard]] figures::FigureCheck checkAnswerFigures(const QString& answer, std::string_view sent,
                                                      QStringView decimal);

// The text shown for an outcome: the reply's display text, the dry run's body or the message.
[[nodiscard]] QString displayText(const AskOutcome& outcome);

// The ledger side of an ask: one connection and its two statements, the ledger entries and the
// stock movements. The caller owns them; the ask uses them on its own thread while it runs.
struct LedgerQueries {
    ledger::Connection& connection;
    ledger::Query& ledgerEntries;
    ledger::Query& stockMovements;
};

// Stops a running ask from another thread: the statement on the database server as well as the
// exchange with the service. Thread-safe.
class AskCancel {
public:
    void cancel() noexcept;
    [[nodiscard]] bool cancelled() const noexcept { return transport_.cancelled(); }
    [[nodiscard]] const ai::CancelToken* transport() const noexcept { return &transport_; }
    // While a connection is watched, cancel() also stops the statement running on it.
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

// The ask as the history keeps it: what was asked, of whom, and how it ended. No secrets.
[[nodiscard]] history::Entry historyEntry(const AskRequest& request, const AskOutcome& outcome);

// The one ask path of the program: makes the demo database when it is the one named, reads and
// serializes the chosen statement's rows for the date range, leaves the database, and sends the rows
// with the role prompt (or only builds the body for a dry run). Never throws: every end is an
// outcome. Every ask is written to the history (settings' historyPath()); a history that cannot be
// written leaves historyWarning and the ask as it was. Blocks the calling thread.
[[nodiscard]] AskOutcome runAsk(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel,
                                const AskProgress& progress = {});

} // namespace app
