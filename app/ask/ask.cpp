/*
 * Checks the API key, reads the chosen statement's rows through the ledger layer, builds and
 * measures the request body, and keeps it within the token budget by asking the caller whether to
 * send the summary instead. It then either returns the body for a dry run or sends it to the
 * service and checks the answer's figures against the data that was sent. runAsk wraps this path.
 * It stamps the start time, hashes the body and writes every ask to the history, so a history
 * failure only adds a warning.
 */
#include "app/ask/ask.h"

#include "ai/chat.h"
#include "ai/tokenizer.h"
#include "ai/wire_text.h"
#include "app/ask/ask_history.h"
#include "app/ask/ask_read.h"
#include "app/ask/ask_texts.h"
#include "app/ask/presets.h"
#include "app/history/history.h"
#include "ledger/connection.h"
#include "ledger/engine_signals.h"
#include "ledger/error.h"

#include <QLocale>
#include <QUrl>

#include <exception>
#include <future>

namespace app {

// The quotes are added here because buildChatBody takes the system content as a finished JSON
// string, not as raw text.
std::string systemContentFor(const QString& prompt) {
    return '"' + ai::ChatEscape(prompt.toStdString()) + '"';
}

std::string modelLiteralFor(const QString& model) {
    // Escaped so that no setting can change the shape of the request body.
    return '"' + ai::JsonEscapeText(model.toStdString()) + '"';
}

// The override is used whenever it is present, even when it is 0. Example: contextTokens 128000
// and replyReserveTokens 4000 give a budget of 124000.
long long tokenBudget(const Settings& settings, std::optional<long long> override) {
    return override ? *override : settings.contextTokens - settings.replyReserveTokens;
}

// The preset is picked by kind and language only when no prompt is given, so a given empty prompt
// is sent as it is.
QString AskRequest::rolePrompt() const {
    return prompt ? *prompt : presetPrompt(kind, arabic);
}

// Each chat result kind maps to the outcome kind of the same name. The message, body, size and
// figures keep their defaults.
AskOutcome AskOutcome::fromReply(const ai::ChatResult& reply, int rowCount) {
    using From = ai::ChatResult::Kind;
    AskOutcome outcome;
    switch (reply.kind) {
    case From::Answer:
        outcome.kind = Kind::Answer;
        break;
    case From::ServiceError:
        outcome.kind = Kind::ServiceError;
        break;
    case From::ParseCrash:
        outcome.kind = Kind::ParseCrash;
        break;
    case From::Fallback:
        outcome.kind = Kind::Fallback;
        break;
    case From::HttpStatus:
        outcome.kind = Kind::HttpStatus;
        break;
    case From::Failure:
        outcome.kind = Kind::Failure;
        break;
    case From::Cancelled:
        outcome.kind = Kind::Cancelled;
        break;
    }
    outcome.reply = reply;
    outcome.rowCount = rowCount;
    return outcome;
}

// A dry run shows its body and NotSent shows its message. OverBudget rebuilds its sizes line,
// which is empty without a size. Every other kind, Cancelled included, shows the reply's display
// text.
QString displayText(const AskOutcome& outcome) {
    switch (outcome.kind) {
    case AskOutcome::Kind::DryRun:
        return QString::fromStdString(outcome.body);
    case AskOutcome::Kind::NotSent:
        return outcome.message;
    case AskOutcome::Kind::OverBudget:
        return outcome.size ? overBudgetLine(*outcome.size, outcome.budget, {}, true) : QString();
    default:
        return ai::displayText(outcome.reply);
    }
}

// The lock keeps watch() from swapping the connection between the check and cancelOperation, so a
// connection already unwatched is never cancelled.
void AskCancel::cancel() noexcept {
    const std::lock_guard lock(mutex_);
    transport_.cancel();
    if (watched_)
        watched_->cancelOperation();
}

// Pass nullptr to stop watching.
void AskCancel::watch(ledger::Connection* connection) noexcept {
    const std::lock_guard lock(mutex_);
    watched_ = connection;
}

namespace {

AskOutcome notSent(const QString& message) {
    AskOutcome outcome;
    outcome.kind = AskOutcome::Kind::NotSent;
    outcome.message = message;
    return outcome;
}

// The row count defaults to -1 for a cancel that came before any rows were read.
AskOutcome cancelled(int rowCount = -1) {
    return AskOutcome::fromReply(ai::ChatResult{ai::ChatResult::Kind::Cancelled, {}, 0, {}}, rowCount);
}

// Counted as the service's current models count; a server of another name may run a model with
// another tokenizer, so there the count is an estimate.
bool countsAsTheService(const Settings& settings) {
    // Only the host is compared, case-insensitively; any other host marks the token count as an
    // estimate.
    const QUrl url(settings.baseUrl);
    return url.host().compare(QLatin1String("api.openai.com"), Qt::CaseInsensitive) == 0;
}

struct Prepared {
    std::string body;
    RequestSize size;
};

// bytes is the body's length. tokens comes from bodyTokens, which also gets the read's own count.
Prepared prepare(const AskRequest& request, RequestForm form, const ReadText& read) {
    Prepared p;
    p.body = ai::buildChatBody(modelLiteralFor(request.settings.model),
                               systemContentFor(request.rolePrompt()), read.text);
    p.size.form = form;
    p.size.rows = read.rows;
    p.size.rowsInRange = read.rowsInRange;
    p.size.bytes = static_cast<long long>(p.body.size());
    p.size.tokens = static_cast<long long>(bodyTokens(p.body, read.counted));
    p.size.tokensEstimated = !countsAsTheService(request.settings);
    return p;
}

// The ask itself; `sent` receives the body when one went to the service.
AskOutcome askOnce(const AskRequest& request, AskCancel& cancel, const AskProgress& progress,
                   std::string& sent) {
    try {
        if (!request.dryRun && request.settings.apiKey.isEmpty())
            return notSent(QStringLiteral("No API key is set: put the service key into OPENAI_API_KEY or the "
                                          "Settings dialog (see README.md)"));
        if (cancel.cancelled())
            return cancelled();
        // The token counter's ranks load while the rows are read; a failure shows when they are used.
        const auto ranksLoaded = std::async(std::launch::async, [] {
            try {
                (void)ai::Tokenizer::o200kBase();
            } catch (const std::exception&) {
            }
        });

        // Reads through the ledger layer; a cancel or a database failure ends the ask here.
        std::optional<AskOutcome> stopped;
        // Every nullopt it returns comes with stopped set, which is why the callers can
        // dereference stopped safely.
        const auto read = [&](RequestForm form) -> std::optional<ReadText> {
            try {
                ReadText text = readForRequest(request, form, cancel);
                // The stop signals are restored after each read, whether it succeeds or throws,
                // because the database engine took them over.
                ledger::restoreDefaultStopSignals();
                if (cancel.cancelled())
                    stopped = cancelled(text.rows);
                else
                    return text;
            } catch (const ledger::Error& e) {
                ledger::restoreDefaultStopSignals();
                // A ledger error caused by the cancel becomes Cancelled with no rows, not NotSent.
                stopped =
                    e.cancelled() || cancel.cancelled() ? cancelled() : notSent(QString::fromUtf8(e.what()));
            }
            return std::nullopt;
        };

        const std::optional<ReadText> first = read(request.form);
        if (!first)
            return *stopped;
        if (progress.rowsRead)
            progress.rowsRead(first->rows, first->picture);
        Prepared chosen = prepare(request, request.form, *first);
        if (progress.measured)
            progress.measured(chosen.size);

        // What the user message holds, for checking the answer's figures.
        const ReadText* sentText = &*first;
        std::optional<ReadText> grouped;
        const long long budget = tokenBudget(request.settings, request.maxTokens);
        // Dry runs and forced runs skip the budget check. Example: with a budget of 124000, a body
        // of 131000 tokens leads to the choice below.
        if (!request.dryRun && !request.force && chosen.size.tokens > budget) {
            std::optional<Prepared> summary;
            // A request already in summary form has no smaller alternative, so summary stays empty
            // and the choice is Cancel.
            if (request.form == RequestForm::Rows) {
                grouped = read(RequestForm::Summary);
                if (!grouped)
                    return *stopped;
                summary = prepare(request, RequestForm::Summary, *grouped);
            }
            // With no overBudget callback, the ask ends as OverBudget and nothing is sent.
            const BudgetChoice choice = summary && progress.overBudget
                                            ? progress.overBudget(chosen.size, summary->size)
                                            : BudgetChoice::Cancel;
            // Checked after the callback because a cancel may arrive while the choice is pending.
            if (cancel.cancelled())
                return cancelled(first->rows);
            if (choice == BudgetChoice::Cancel) {
                AskOutcome outcome;
                outcome.kind = AskOutcome::Kind::OverBudget;
                outcome.rowCount = first->rows;
                outcome.size = chosen.size;
                outcome.budget = budget;
                if (summary)
                    outcome.summarySize = summary->size;
                return outcome;
            }
            // SendAnyway leaves the rows body chosen.
            if (choice == BudgetChoice::SendSummary) {
                chosen = std::move(*summary);
                sentText = &*grouped;
                if (progress.measured)
                    progress.measured(chosen.size);
            }
        }

        // A dry run leaves sent empty, so runAsk hashes outcome.body instead.
        if (request.dryRun) {
            AskOutcome outcome;
            outcome.kind = AskOutcome::Kind::DryRun;
            outcome.body = std::move(chosen.body);
            outcome.rowCount = first->rows;
            outcome.size = chosen.size;
            return outcome;
        }

        if (progress.sending)
            progress.sending();
        // The locale's decimal point is passed along with the body.
        const ai::ChatResult reply =
            ai::askChatBody(serviceConfigFor(request.settings), request.settings.apiKey.toStdString(),
                            chosen.body, QLocale().decimalPoint().front(), cancel.transport());
        AskOutcome outcome = AskOutcome::fromReply(reply, first->rows);
        outcome.size = chosen.size;
        // Set for every reply kind, Cancelled and Failure included, because the body has already
        // left for the service.
        sent = std::move(chosen.body);
        if (outcome.kind == AskOutcome::Kind::Answer) {
            try {
                // The figures are checked against the summary text when the summary was sent, and
                // against the rows otherwise.
                outcome.figures = checkAnswerFigures(displayText(outcome), *sentText);
            } catch (const std::exception&) {
                // Out of memory for the facts: the answer stands without its check.
            }
        }
        return outcome;
    } catch (const std::exception& e) {
        // The tokenizer's data, a settings value the statement refuses, memory.
        return notSent(QString::fromUtf8(e.what()));
    }
}

} // namespace

AskOutcome runAsk(const AskRequest& request, AskCancel& cancel, const AskProgress& progress) {
    // Taken in UTC before askOnce, so it marks when the ask began, not when it ended.
    const QDateTime askedAt = QDateTime::currentDateTimeUtc();
    std::string sent;
    AskOutcome outcome = askOnce(request, cancel, progress, sent);
    outcome.askedAt = askedAt;
    // Selects the dry run's body or the body that was sent; for other outcomes it is empty.
    const std::string& body = outcome.kind == AskOutcome::Kind::DryRun ? outcome.body : sent;
    // With an empty body, bodySha256 stays empty.
    if (!body.empty())
        outcome.bodySha256 =
            history::sha256Hex(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
    // The ask is over whatever happens here: the history only ever adds a warning.
    history::Entry entry = historyEntry(request, outcome);
    // The body itself is stored only when the setting asks for it; the hash is always kept.
    if (request.settings.keepRequestBodies && !body.empty())
        entry.body = QByteArray::fromStdString(body);
    // The history's id and warning are copied into the outcome even when writing failed, in which
    // case the id is 0.
    const Recorded recorded = recordInHistory(entry, request.settings);
    outcome.historyId = recorded.id;
    outcome.historyWarning = recorded.warning;
    return outcome;
}

} // namespace app
