/*
 * Maps an ask to a history entry and back. historyEntry and imageHistoryEntry flatten a request
 * and its outcome into a history::Entry, and the recorded* functions rebuild from an entry its
 * size, token usage, figure check and rows label. recordInHistory is the one place that opens the
 * store, and it turns any exception into a warning so that the ask's own result stands. An
 * optional entry field is left empty when the outcome had nothing for it, and a reader then gives
 * none back.
 */
#include "app/ask/ask_history.h"

#include <QUrl>

namespace app {
namespace {

// The service's host and port as the history keeps them: no user name or password of the URL.
QString serviceHostOf(const Settings& settings) {
    // Clearing the user info before authority() keeps a user name or password written into the
    // base URL out of the history, while the host and port stay.
    QUrl service(settings.baseUrl);
    service.setUserInfo(QString());
    return service.authority();
}

} // namespace

history::Entry historyEntry(const AskRequest& request, const AskOutcome& outcome) {
    history::Entry e;
    // Stored in UTC so that entries compare the same whatever the machine's time zone.
    e.askedAt = outcome.askedAt.toUTC();
    e.kind = request.kind;
    e.from = request.from;
    e.to = request.to;
    e.language = request.arabic ? QStringLiteral("arabic") : QStringLiteral("english");
    e.prompt = request.rolePrompt();
    e.database = history::withoutCredentials(request.database);
    // The measured body size wins. Without one, a read that got rows (rowCount 0 or more) still
    // records its row count.
    if (outcome.size) {
        e.rows = outcome.size->rows;
        e.rowsInRange = outcome.size->rowsInRange;
        e.form = outcome.size->form;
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
    e.serviceHost = serviceHostOf(request.settings);
    e.bodySha256 = outcome.bodySha256;
    e.outcome = outcome.kind;
    // A dry run's text is the body itself: kept only as the body, when bodies are kept.
    if (outcome.kind != AskOutcome::Kind::DryRun)
        e.answer = displayText(outcome);
    // The figures are copied field by field into the history's own type, and recordedFigureCheck
    // below makes the same copy back.
    if (outcome.figures) {
        e.figureCheck = outcome.figures->line();
        std::vector<history::RecordedFigure> kept;
        kept.reserve(outcome.figures->figures.size());
        for (const figures::CheckedFigure& f : outcome.figures->figures)
            kept.push_back({f.figure.start, f.figure.length, f.figure.text, f.found, f.match});
        e.figures = std::move(kept);
    }
    return e;
}

std::optional<figures::FigureCheck> recordedFigureCheck(const history::Entry& entry) {
    if (!entry.figures)
        return std::nullopt;
    figures::FigureCheck check;
    check.figures.reserve(entry.figures->size());
    for (const history::RecordedFigure& f : *entry.figures) {
        figures::CheckedFigure checked;
        checked.figure.start = f.start;
        checked.figure.length = f.length;
        checked.figure.text = f.text;
        checked.found = f.found;
        checked.match = f.match;
        check.figures.push_back(std::move(checked));
    }
    return check;
}

history::Entry imageHistoryEntry(const ImageAsk& ask) {
    history::Entry e;
    e.askedAt = ask.askedAt.toUTC();
    e.kind = ReportKind::ImageQuestion;
    e.prompt = ask.question;
    e.model = ask.settings.model;
    e.serviceHost = serviceHostOf(ask.settings);
    e.pictureSha256 = ask.pictureSha256;
    e.bodySha256 = ask.bodySha256;
    e.outcome = ask.outcome;
    // As with a rows ask, a dry run records no answer text.
    if (ask.outcome != OutcomeKind::DryRun)
        e.answer = ask.answer;
    return e;
}

Recorded recordInHistory(const history::Entry& entry, const Settings& settings) {
    Recorded recorded;
    try {
        // notice() is read before add(), so a warning about a replaced history is kept when the
        // add succeeds. A throw from opening or adding replaces it with the failure message and
        // leaves the id at 0.
        history::Store store(settings.historyPath());
        recorded.warning = store.notice();
        recorded.id = store.add(entry);
    } catch (const std::exception& e) {
        recorded.warning =
            QStringLiteral("The ask was not written to the history: %1").arg(QString::fromUtf8(e.what()));
    }
    return recorded;
}

std::optional<RequestSize> recordedSize(const history::Entry& entry) {
    // All three counts are needed to rebuild a size. An entry without a form reads as Rows, and
    // one without rowsInRange takes rows, so cut() is then false.
    if (!entry.rows || !entry.bytes || !entry.tokens)
        return std::nullopt;
    RequestSize size;
    size.form = entry.form.value_or(RequestForm::Rows);
    size.rows = static_cast<int>(*entry.rows);
    size.rowsInRange = entry.rowsInRange.value_or(*entry.rows);
    size.bytes = *entry.bytes;
    size.tokens = *entry.tokens;
    size.tokensEstimated = entry.tokensEstimated;
    return size;
}

std::optional<ai::TokenUsage> recordedUsage(const history::Entry& entry) {
    if (!entry.usagePromptTokens || !entry.usageCompletionTokens)
        return std::nullopt;
    return ai::TokenUsage{*entry.usagePromptTokens, *entry.usageCompletionTokens};
}

QString recordedRows(const history::Entry& entry) {
    if (entry.form == RequestForm::Summary)
        return QStringLiteral("summary of %1").arg(entry.rowsInRange.value_or(0));
    if (!entry.rows)
        return {};
    QString rows = QString::number(*entry.rows);
    // The "of" part is added only when the range had more rows than were sent, for example 100000
    // sent of 120000.
    if (entry.rowsInRange && *entry.rowsInRange > *entry.rows)
        rows += QStringLiteral(" of %1").arg(*entry.rowsInRange);
    return rows;
}

} // namespace app
