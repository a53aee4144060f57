#include "app/ask/ask_read.h"

#include "ai/tokenizer.h"
#include "ai/wire_text.h"
#include "ledger/connection.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/summary.h"

#include <QLocale>

namespace app {
namespace {

// Counts the body's tokens while the rows are read, on the serializer's thread, which mostly waits for
// the engine: each stretch of rows text up to a token seam is escaped as the body will hold it and
// counted, the frame's head with the first. The rest is counted with the body.
class TokensWhileReading final : public ledger::TextSink {
public:
    explicit TokensWhileReading(std::string head)
        : head_(std::move(head)) {}

    void restarted() noexcept override {
        rowsCounted_ = 0;
        counted_ = CountedPrefix{};
        failed_ = false;
    }

    void written(const std::string& text) noexcept override {
        // Stretches below the size the counter splits across threads: the engine has the other core.
        constexpr std::size_t kStretch = 256 * 1024;
        constexpr std::size_t kSeamWithin = 1024; // a row has several seams
        if (failed_ || text.size() < rowsCounted_ + kStretch)
            return;
        const std::size_t seam = ai::tokenSeam(text, text.size() - kSeamWithin);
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

    [[nodiscard]] std::optional<CountedPrefix> counted() const {
        return failed_ || rowsCounted_ == 0 ? std::nullopt : std::optional(counted_);
    }

private:
    std::string head_;
    std::size_t rowsCounted_ = 0;
    CountedPrefix counted_;
    bool failed_ = false;
};

// The chosen statement's rows; when the fetch limit cut them, the server counts the whole range.
ReadText readRows(const AskRequest& request, ledger::Connection& connection) {
    ledger::Query chosen = request.kind == ReportKind::TrialBalance ? ledger::makeLedgerQuery(connection)
                                                                    : ledger::makeStockQuery(connection);
    chosen.setDate(u"fromdate", request.from);
    chosen.setDate(u"todate", request.to);
    TokensWhileReading tokens(
        ai::chatBodyFrame(modelLiteralFor(request.settings.model), systemContentFor(request.rolePrompt()))
            .head);
    ledger::RowSet rows = ledger::serializeRows(chosen, ledger::Separators::fromLocale(QLocale()), &tokens);
    ReadText read;
    read.text = std::move(rows.text);
    read.rows = rows.count;
    read.rowsInRange = rows.count;
    read.picture = std::move(rows.lastPicture);
    read.counted = tokens.counted();
    read.values = std::move(rows.values);
    if (chosen.hasMoreRows())
        read.rowsInRange = ledger::countRows(connection, chosen.sql(), request.from, request.to);
    return read;
}

// The server's summary of every row of the range.
ReadText readSummary(const AskRequest& request, ledger::Connection& connection) {
    const ledger::Separators seps = ledger::Separators::fromLocale(QLocale());
    ledger::Summary summary = request.kind == ReportKind::TrialBalance
                                  ? ledger::summarizeLedger(connection, request.from, request.to, seps)
                                  : ledger::summarizeStock(connection, request.from, request.to, seps);
    ReadText read;
    read.text = std::move(summary.text);
    read.rows = summary.groups;
    read.rowsInRange = summary.rowsInRange;
    read.values = std::move(summary.values);
    read.totals = std::move(summary.totals);
    return read;
}

} // namespace

ReadText readForRequest(const AskRequest& request, RequestForm form, AskCancel& cancel) {
    // Each read attaches anew and detaches after, so nothing holds the database during the wait for
    // the service, and nothing of the window's is touched from this thread.
    ledger::Connection connection(connectionParamsFor(request.settings, request.database));
    struct Watch {
        AskCancel& cancel;
        ~Watch() { cancel.watch(nullptr); }
    } watch{cancel};
    cancel.watch(&connection);
    return form == RequestForm::Summary ? readSummary(request, connection) : readRows(request, connection);
}

figures::FigureCheck checkAnswerFigures(const QString& answer, const ReadText& sent) {
    return figures::checkFigures(answer, sent.totals ? figures::Facts::fromSummary(sent.values, *sent.totals)
                                                     : figures::Facts::fromRows(sent.values));
}

std::size_t bodyTokens(std::string_view body, const std::optional<CountedPrefix>& counted) {
    if (!counted || ai::tokenSeam(body, counted->bodyBytes) != counted->bodyBytes)
        return ai::countTokens(body);
    return counted->tokens + ai::countTokens(body.substr(counted->bodyBytes));
}

} // namespace app
