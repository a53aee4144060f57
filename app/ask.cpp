/*
 * Runs one ask from start to finish. askOnce reads either the chosen statement's rows or the
 * server's per-group summary, then closes the database again. It builds the chat body and measures
 * its tokens against a budget; when the rows are over budget it can offer the summary instead. It
 * then returns the body for a dry run, or sends it and checks the answer's figures against the
 * text that was sent. runAsk hashes whichever body there was and appends a history entry.
 * AskCancel is the state shared with the thread that cancels: under one mutex it holds the
 * transport token and the connection whose statement is running.
 */
#include "app/ask.h"

#include "ai/chat.h"
#include "ai/tokenizer.h"
#include "ai/wire_text.h"
#include "app/presets.h"
#include "demo/demo.h"
#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/summary.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <csignal>
#include <exception>
#include <future>

namespace app {

// Compares case-insensitively, folding only ASCII A to Z, so "Trial Balance" matches but a
// non-ASCII lookalike letter or an extra space does not.
bool isTrialBalance(QStringView kind) {
    static constexpr QLatin1StringView kKey("trial balance");
    // The length check comes first so that kKey[i] is never read past its end in the loop.
    if (kind.size() != kKey.size())
        return false;
    for (qsizetype i = 0; i < kind.size(); ++i) {
        char16_t c = kind[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        if (c != static_cast<char16_t>(kKey[i].unicode()))
            return false;
    }
    return true;
}

// Wraps the prompt as a complete JSON string literal, quotes included; the chat flavour keeps a
// lone CR as backslash r.
std::string systemContentFor(const QString& prompt) {
    return '"' + ai::ChatEscape(prompt.toStdString()) + '"';
}

// The JSON flavour turns a lone CR into backslash n as well.
std::string modelLiteralFor(const QString& model) {
    // Escaped so that no setting can change the shape of the request body.
    return '"' + ai::JsonEscapeText(model.toStdString()) + '"';
}

// The environment supplies the CA file and the default resolve, connect and send time-outs; the
// base URL is always replaced by the setting. Megabytes become bytes by a shift of 20, so 64 gives
// 67,108,864.
ai::ServiceConfig serviceConfigFor(const Settings& settings) {
    ai::ServiceConfig service = ai::ServiceConfig::fromEnvironment();
    service.baseUrl = settings.baseUrl.toStdString();
    service.timeouts.receive = std::chrono::seconds(settings.receiveTimeoutSeconds);
    service.maxReplyBytes = static_cast<std::size_t>(settings.maxReplyMegabytes) << 20;
    return service;
}

// Called after every database read, whether it succeeded or threw, so both signals go back to
// default handling.
void restoreStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// An explicit prompt wins; otherwise the preset for the kind and language is used.
QString AskRequest::rolePrompt() const {
    return prompt ? *prompt : presetPrompt(kind, arabic);
}

// Maps each ChatResult kind to the AskOutcome kind of the same name and keeps the whole reply, so
// display text and usage are later read from it.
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

// The facts come from the request text as it was sent, read with the locale's decimal separator,
// and the answer's figures are looked up among them.
figures::FigureCheck checkAnswerFigures(const QString& answer, std::string_view sent, QStringView decimal) {
    return figures::checkFigures(answer, figures::Facts::fromRequestText(sent, decimal));
}

// A dry run shows the body, NotSent and OverBudget show their message, and every kind that came
// from a reply shows the reply's text.
QString displayText(const AskOutcome& outcome) {
    switch (outcome.kind) {
    case AskOutcome::Kind::DryRun:
        return QString::fromStdString(outcome.body);
    case AskOutcome::Kind::NotSent:
    case AskOutcome::Kind::OverBudget:
        return outcome.message;
    default:
        return ai::displayText(outcome.reply);
    }
}

// The mutex keeps a cancel from racing watch(). The transport token is always set; a statement is
// cancelled only while a connection is watched.
void AskCancel::cancel() noexcept {
    const std::lock_guard lock(mutex_);
    transport_.cancel();
    if (watched_)
        watched_->cancelOperation();
}

// Set to the connection before a read and back to nullptr when the read ends.
void AskCancel::watch(ledger::Connection* connection) noexcept {
    const std::lock_guard lock(mutex_);
    watched_ = connection;
}

// Always uses US English grouping, whatever the user's locale: 1234567 gives "1,234,567".
QString grouped(long long n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

namespace {

AskOutcome notSent(const QString& message) {
    AskOutcome outcome;
    outcome.kind = AskOutcome::Kind::NotSent;
    outcome.message = message;
    return outcome;
}

// A rowCount of -1 means the row count is unknown; historyEntry then records no rows.
AskOutcome cancelled(int rowCount = -1) {
    return AskOutcome::fromReply(ai::ChatResult{ai::ChatResult::Kind::Cancelled, {}, 0, {}}, rowCount);
}

// Kilobytes round to the nearest whole, so 1536 bytes gives (1536+512)/1024 = 2 KB; megabytes show
// one decimal, so 1,572,864 bytes gives "1.5 MB".
QString byteSize(long long bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Prefixes "≈" when the count is an estimate, for example "≈310,000 tokens".
QString tokensText(const RequestSize& size) {
    return (size.tokensEstimated ? QStringLiteral("≈") : QString()) + grouped(size.tokens) +
           QStringLiteral(" tokens");
}

// The demo database is made on first use wherever it is named: by default, by openai.txt or by
// --database.
void ensureDemoIfNamed(const QString& database) {
    // Absolute paths are compared so that a relative name for the demo file still creates it.
    const QString demoPath = demo::defaultDatabasePath();
    if (QFileInfo(database).absoluteFilePath() == QFileInfo(demoPath).absoluteFilePath())
        demo::ensureDatabase(demoPath);
}

// The tokens of the body's first bytes, counted while the rows were read.
struct CountedPrefix {
    // Length of the escaped head plus the escaped rows counted so far, which is where the body's
    // uncounted part starts.
    std::size_t bodyBytes = 0;
    std::size_t tokens = 0;
};

// What was read for the user message.
struct ReadText {
    std::string text;
    int rows = 0;              // rows, or the summary's groups
    long long rowsInRange = 0; // every row of the range
    std::optional<QByteArray> picture;
    std::optional<CountedPrefix> counted;
};

// Counts the body's tokens while the rows are read, on the serializer's thread, which mostly waits for
// the engine: each stretch of rows text up to a token seam is escaped as the body will hold it and
// counted, the frame's head with the first. The rest is counted with the body.
class TokensWhileReading final : public ledger::TextSink {
public:
    // The head is the body frame's head. It is prepended to the first stretch so the counted bytes
    // match the body's first bytes.
    explicit TokensWhileReading(std::string head)
        : head_(std::move(head)) {}

    // The serializer began again, so everything counted so far is dropped.
    void restarted() noexcept override {
        rowsCounted_ = 0;
        counted_ = CountedPrefix{};
        failed_ = false;
    }

    // `text` is all the rows text so far. Counting waits until at least 256 KiB lie beyond what is
    // already counted. Example: with nothing counted and 300,000 bytes written, a seam is searched
    // from byte 298,976; if it falls at 299,100, the head plus text[0, 299100) are escaped and
    // counted. The next count then waits until the text reaches 555,244 bytes.
    void written(const std::string& text) noexcept override {
        // Stretches below the size the counter splits across threads: the engine has the other core.
        constexpr std::size_t kStretch = 256 * 1024;
        constexpr std::size_t kSeamWithin = 1024; // a row has several seams
        if (failed_ || text.size() < rowsCounted_ + kStretch)
            return;
        const std::size_t seam = ai::tokenSeam(text, text.size() - kSeamWithin);
        // No seam was found near the end: wait for more text.
        if (seam == std::string_view::npos)
            return;
        try {
            std::string escaped = rowsCounted_ == 0 ? head_ : std::string();
            ai::appendChatEscaped(escaped, std::string_view(text).substr(rowsCounted_, seam - rowsCounted_));
            counted_.tokens += ai::countTokens(escaped);
            counted_.bodyBytes += escaped.size();
            rowsCounted_ = seam;
        } catch (...) {
            failed_ = true; // the whole body is counted later, where a failure is reported
        }
    }

    // Gives none after a failure or when nothing was counted, which makes bodyTokens count the
    // whole body.
    [[nodiscard]] std::optional<CountedPrefix> counted() const {
        return failed_ || rowsCounted_ == 0 ? std::nullopt : std::optional(counted_);
    }

private:
    std::string head_;
    std::size_t rowsCounted_ = 0;
    CountedPrefix counted_;
    bool failed_ = false;
};

// The body's tokens, with those counted while reading when the body holds the same bytes there.
std::size_t bodyTokens(std::string_view body, const std::optional<CountedPrefix>& counted) {
    // The counted prefix is reused only when the final body also has a seam exactly at bodyBytes;
    // otherwise the whole body is counted afresh.
    if (!counted || ai::tokenSeam(body, counted->bodyBytes) != counted->bodyBytes)
        return ai::countTokens(body);
    return counted->tokens + ai::countTokens(body.substr(counted->bodyBytes));
}

// Runs `read` on the request's database and leaves it after, so nothing holds the database during the
// wait for the service. Cancel reaches the statement while it runs. Throws ledger::Error.
template <typename Read>
ReadText onDatabase(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel, Read&& read) {
    ledger::Connection& connection = queries.connection;
    // Both queries are closed first, so neither holds the connection when it is closed or pointed
    // at another database.
    queries.stockMovements.close();
    queries.ledgerEntries.close();
    // The connection is reopened only when the database changed; time-outs are applied on every
    // read.
    if (connection.database() != request.database) {
        connection.close();
        connection.setDatabase(request.database);
    }
    connection.setTimeouts(std::chrono::seconds(request.settings.dbConnectTimeoutSeconds),
                           std::chrono::seconds(request.settings.dbReadTimeoutSeconds));
    ensureDemoIfNamed(request.database);
    // The guard's destructor runs on every exit, a throw from read included: it stops the watch,
    // then closes the connection.
    struct Watch {
        AskCancel& cancel;
        ledger::Connection& connection;
        ~Watch() {
            cancel.watch(nullptr);
            connection.close();
        }
    } watch{cancel, connection};
    cancel.watch(&connection);
    return read(connection);
}

// The chosen statement's rows; when the fetch limit cut them, the server counts the whole range.
ReadText readRows(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel) {
    return onDatabase(request, queries, cancel, [&](ledger::Connection& connection) {
        // A trial balance reads ledgerEntries and any other kind reads stockMovements.
        ledger::Query& chosen = isTrialBalance(request.kind) ? queries.ledgerEntries : queries.stockMovements;
        chosen.setDate(u"fromdate", request.from);
        chosen.setDate(u"todate", request.to);
        TokensWhileReading tokens(
            ai::chatBodyFrame(modelLiteralFor(request.settings.model), systemContentFor(request.rolePrompt()))
                .head);
        ledger::RowSet rows =
            ledger::serializeRows(chosen, ledger::Separators::fromLocale(QLocale()), &tokens);
        // rowsInRange starts equal to the rows read and is replaced by a count from the server
        // only when the fetch limit left rows unread.
        ReadText read{std::move(rows.text), rows.count, rows.count, std::move(rows.lastPicture),
                      tokens.counted()};
        if (chosen.hasMoreRows())
            read.rowsInRange = ledger::countRows(connection, chosen.sql(), request.from, request.to);
        return read;
    });
}

// The server's summary of every row of the range.
ReadText readSummary(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel) {
    return onDatabase(request, queries, cancel, [&](ledger::Connection& connection) {
        const ledger::Separators seps = ledger::Separators::fromLocale(QLocale());
        // No picture and no counted prefix, so the summary body is counted whole.
        ledger::Summary summary = isTrialBalance(request.kind)
                                      ? ledger::summarizeLedger(connection, request.from, request.to, seps)
                                      : ledger::summarizeStock(connection, request.from, request.to, seps);
        return ReadText{std::move(summary.text), summary.groups, summary.rowsInRange, std::nullopt,
                        std::nullopt};
    });
}

// Counted as the service's current models count; a server of another name may run a model with
// another tokenizer, so there the count is an estimate.
bool countsAsTheService(const Settings& settings) {
    const QUrl url(settings.baseUrl);
    // Only this host, compared case-insensitively, gives an exact count; every other host,
    // including a gateway, marks the count as an estimate.
    return url.host().compare(QLatin1String("api.openai.com"), Qt::CaseInsensitive) == 0;
}

struct Prepared {
    std::string body;
    RequestSize size;
};

// Builds the body from the escaped model, the system prompt and the read text, and counts its
// tokens, reusing the prefix counted while reading when it still fits.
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

// The contextTokens explanation appears only when the budget came from the settings, and the
// summary hint only when a summary was measured. The --force wording names rows or summary
// according to the form that is over budget.
QString overBudgetMessage(const RequestSize& size, const std::optional<RequestSize>& summary,
                          long long budget, const AskRequest& request) {
    QString text = QStringLiteral("The request is %1 (%2); the model takes %3")
                       .arg(tokensText(size), figuresLine(size), grouped(budget));
    if (!request.maxTokens)
        text +=
            QStringLiteral(" (contextTokens %1 less replyReserveTokens %2)")
                .arg(grouped(request.settings.contextTokens), grouped(request.settings.replyReserveTokens));
    text += QStringLiteral(". Nothing was sent.");
    if (summary)
        text += QStringLiteral(" The per-account summary is %1: use --summary to send it,")
                    .arg(tokensText(*summary));
    text += QStringLiteral(" --force to send the %1 anyway, or --max-tokens N for this run.")
                .arg(size.form == RequestForm::Summary ? QStringLiteral("summary") : QStringLiteral("rows"));
    return text;
}

} // namespace

// For example "12,400 rows in 37 groups · 1.2 MB · ≈310,000 tokens" for a summary: the range's
// rows first, then the groups.
QString sizeLine(const RequestSize& size) {
    const QString rows =
        size.form == RequestForm::Summary
            ? QStringLiteral("%1 rows in %2 groups").arg(grouped(size.rowsInRange), grouped(size.rows))
            : QStringLiteral("%1 rows").arg(grouped(size.rows));
    return rows + QStringLiteral(" · ") + byteSize(size.bytes) + QStringLiteral(" · ") + tokensText(size);
}

QString figuresLine(const RequestSize& size) {
    return (size.form == RequestForm::Summary ? QStringLiteral("summary of ") : QString()) + sizeLine(size);
}

// Empty unless size.cut(). Unlike the other lines, the numbers here are not grouped: "the first
// 5000 of 12000".
QString cutNotice(const RequestSize& size, const QString& howToAll) {
    if (!size.cut())
        return {};
    return QStringLiteral("Rows: the first %1 of %2 are sent; %3 for all of them")
        .arg(size.rows)
        .arg(size.rowsInRange)
        .arg(howToAll);
}

// Cost is per million tokens and needs both prices. 1,000 prompt tokens at 2.5 and 500 completion
// tokens at 10 give (2500+5000)/1e6, shown as "cost 0.0075".
QString usageLine(const ai::TokenUsage& usage, const Settings& settings) {
    QString line =
        QStringLiteral("%1 + %2 tokens").arg(grouped(usage.promptTokens), grouped(usage.completionTokens));
    if (settings.inputPricePerMillion && settings.outputPricePerMillion) {
        const double cost = (static_cast<double>(usage.promptTokens) * *settings.inputPricePerMillion +
                             static_cast<double>(usage.completionTokens) * *settings.outputPricePerMillion) /
                            1e6;
        line += QStringLiteral(" · cost %1").arg(cost, 0, 'f', 4);
    }
    return line;
}

// An override such as --max-tokens wins; otherwise 128000 context less 16000 reserve gives 112000.
long long tokenBudget(const Settings& settings, std::optional<long long> override) {
    return override ? *override : settings.contextTokens - settings.replyReserveTokens;
}

namespace {

// The ask itself; `sent` receives the body when one went to the service.
AskOutcome askOnce(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel,
                   const AskProgress& progress, std::string& sent) {
    try {
        // A dry run needs no key, since it never sends.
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
        // Every path that returns none sets `stopped` first: a cancel seen after the read (which
        // keeps the row count), a cancelled statement, or a database failure as NotSent. Callers
        // return *stopped.
        const auto read = [&](RequestForm form) -> std::optional<ReadText> {
            try {
                ReadText text = form == RequestForm::Summary ? readSummary(request, queries, cancel)
                                                             : readRows(request, queries, cancel);
                restoreStopSignals();
                if (cancel.cancelled())
                    stopped = cancelled(text.rows);
                else
                    return text;
            } catch (const ledger::Error& e) {
                restoreStopSignals();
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
        // Dry runs and --force skip the budget. Only a rows request can fall back to the summary;
        // an over-budget summary has no alternative and ends as OverBudget.
        if (!request.dryRun && !request.force && chosen.size.tokens > budget) {
            std::optional<Prepared> summary;
            if (request.form == RequestForm::Rows) {
                grouped = read(RequestForm::Summary);
                if (!grouped)
                    return *stopped;
                summary = prepare(request, RequestForm::Summary, *grouped);
            }
            // With no summary or no callback the choice is Cancel, which yields the OverBudget
            // message.
            const BudgetChoice choice = summary && progress.overBudget
                                            ? progress.overBudget(chosen.size, summary->size)
                                            : BudgetChoice::Cancel;
            // A cancel made while the choice was pending wins over the choice.
            if (cancel.cancelled())
                return cancelled(first->rows);
            if (choice == BudgetChoice::Cancel) {
                AskOutcome outcome;
                outcome.kind = AskOutcome::Kind::OverBudget;
                outcome.message = overBudgetMessage(
                    chosen.size, summary ? std::optional<RequestSize>(summary->size) : std::nullopt, budget,
                    request);
                outcome.rowCount = first->rows;
                outcome.size = chosen.size;
                return outcome;
            }
            // Any other choice sends the rows as they were measured.
            if (choice == BudgetChoice::SendSummary) {
                chosen = std::move(*summary);
                sentText = &*grouped;
                if (progress.measured)
                    progress.measured(chosen.size);
            }
        }

        // A dry run returns the body it would send; runAsk hashes it.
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
        const ai::ChatResult reply =
            ai::askChatBody(serviceConfigFor(request.settings), request.settings.apiKey.toStdString(),
                            chosen.body, QLocale().decimalPoint().front(), cancel.transport());
        AskOutcome outcome = AskOutcome::fromReply(reply, first->rows);
        outcome.size = chosen.size;
        // `sent` is filled only here, after the exchange, so outcomes that never reached the
        // service leave it empty and get no body hash.
        sent = std::move(chosen.body);
        // Only a real answer is checked; a failed check leaves the figures unset.
        if (outcome.kind == AskOutcome::Kind::Answer) {
            try {
                outcome.figures =
                    checkAnswerFigures(displayText(outcome), sentText->text, QLocale().decimalPoint());
            } catch (const std::exception&) {
                // Out of memory for the facts: the answer stands without its check.
            }
        }
        return outcome;
    } catch (const std::exception& e) {
        // Making the demo database, the tokenizer's data, a settings value the statement refuses, memory.
        return notSent(QString::fromUtf8(e.what()));
    }
}

// The names are what the history records for each kind; the trailing return covers a value outside
// the enum.
QString outcomeName(AskOutcome::Kind kind) {
    using Kind = AskOutcome::Kind;
    switch (kind) {
    case Kind::Answer:
        return QStringLiteral("Answer");
    case Kind::ServiceError:
        return QStringLiteral("ServiceError");
    case Kind::ParseCrash:
        return QStringLiteral("ParseCrash");
    case Kind::Fallback:
        return QStringLiteral("Fallback");
    case Kind::HttpStatus:
        return QStringLiteral("HttpStatus");
    case Kind::Failure:
        return QStringLiteral("Failure");
    case Kind::Cancelled:
        return QStringLiteral("Cancelled");
    case Kind::DryRun:
        return QStringLiteral("DryRun");
    case Kind::NotSent:
        return QStringLiteral("NotSent");
    case Kind::OverBudget:
        return QStringLiteral("OverBudget");
    }
    return {};
}

} // namespace

// The time is stored in UTC, and credentials are stripped from the database name.
history::Entry historyEntry(const AskRequest& request, const AskOutcome& outcome) {
    history::Entry e;
    e.askedAt = outcome.askedAt.toUTC();
    e.kind = request.kind;
    e.from = request.from;
    e.to = request.to;
    e.language = request.arabic ? QStringLiteral("arabic") : QStringLiteral("english");
    e.prompt = request.rolePrompt();
    e.database = history::withoutCredentials(request.database);
    // With a measured size every size field is recorded; otherwise only a known row count.
    if (outcome.size) {
        e.rows = outcome.size->rows;
        e.rowsInRange = outcome.size->rowsInRange;
        e.form =
            outcome.size->form == RequestForm::Summary ? QStringLiteral("summary") : QStringLiteral("rows");
        e.bytes = outcome.size->bytes;
        e.tokens = outcome.size->tokens;
        e.tokensEstimated = outcome.size->tokensEstimated;
    } else if (outcome.rowCount >= 0) {
        e.rows = outcome.rowCount;
    }
    if (outcome.reply.usage) {
        e.usagePromptTokens = outcome.reply.usage->promptTokens;
        e.usageCompletionTokens = outcome.reply.usage->completionTokens;
    }
    e.model = request.settings.model;
    QUrl service(request.settings.baseUrl);
    // Clearing the user info leaves only host and port in the recorded authority.
    service.setUserInfo(QString());
    e.serviceHost = service.authority();
    e.bodySha256 = outcome.bodySha256;
    e.outcome = outcomeName(outcome.kind);
    // A dry run's text is the body itself: kept only as the body, when bodies are kept.
    if (outcome.kind != AskOutcome::Kind::DryRun)
        e.answer = displayText(outcome);
    if (outcome.figures)
        e.figureCheck = outcome.figures->line();
    return e;
}

AskOutcome runAsk(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel,
                  const AskProgress& progress) {
    // The time is taken before the ask, so it records when the ask began.
    const QDateTime askedAt = QDateTime::currentDateTimeUtc();
    std::string sent;
    AskOutcome outcome = askOnce(request, queries, cancel, progress, sent);
    outcome.askedAt = askedAt;
    // The hash covers the dry-run body or the body actually sent; with neither there is no hash.
    const std::string& body = outcome.kind == AskOutcome::Kind::DryRun ? outcome.body : sent;
    if (!body.empty())
        outcome.bodySha256 =
            history::sha256Hex(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
    // The ask is over whatever happens here: the history only ever adds a warning.
    try {
        history::Entry entry = historyEntry(request, outcome);
        if (request.settings.keepRequestBodies && !body.empty())
            entry.body = QByteArray::fromStdString(body);
        // The store's notice is taken as the warning before the entry is added; a failure to add
        // replaces it with the write warning.
        history::Store store(request.settings.historyPath());
        outcome.historyWarning = store.notice();
        outcome.historyId = store.add(entry);
    } catch (const std::exception& e) {
        outcome.historyWarning =
            QStringLiteral("The ask was not written to the history: %1").arg(QString::fromUtf8(e.what()));
    }
    return outcome;
}

} // namespace app
