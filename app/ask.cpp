#include "app/ask.h"

#include "ai/wire_text.h"
#include "app/presets.h"
#include "demo/demo.h"
#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"

#include <QFileInfo>
#include <QLocale>

#include <csignal>
#include <exception>

namespace app {

bool isTrialBalance(QStringView kind) {
    static constexpr QLatin1StringView kKey("trial balance");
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

std::string systemContentFor(const QString& prompt) {
    return '"' + ai::ChatEscape(prompt.toStdString()) + '"';
}

std::string modelLiteralFor(const QString& model) {
    // Escaped so that no setting can change the shape of the request body.
    return '"' + ai::JsonEscapeText(model.toStdString()) + '"';
}

ai::ServiceConfig serviceConfigFor(const Settings& settings) {
    ai::ServiceConfig service = ai::ServiceConfig::fromEnvironment();
    service.baseUrl = settings.baseUrl.toStdString();
    service.timeouts.receive = std::chrono::seconds(settings.receiveTimeoutSeconds);
    service.maxReplyBytes = static_cast<std::size_t>(settings.maxReplyMegabytes) << 20;
    return service;
}

void restoreStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

QString AskRequest::rolePrompt() const {
    return prompt ? *prompt : presetPrompt(kind, arabic);
}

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

QString displayText(const AskOutcome& outcome) {
    switch (outcome.kind) {
    case AskOutcome::Kind::DryRun:
        return QString::fromStdString(outcome.body);
    case AskOutcome::Kind::NotSent:
        return outcome.message;
    default:
        return ai::displayText(outcome.reply);
    }
}

void AskCancel::cancel() noexcept {
    const std::lock_guard lock(mutex_);
    transport_.cancel();
    if (watched_)
        watched_->cancelOperation();
}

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

AskOutcome cancelled(int rowCount = -1) {
    return AskOutcome::fromReply(ai::ChatResult{ai::ChatResult::Kind::Cancelled, {}, 0}, rowCount);
}

// The demo database is made on first use wherever it is named: by default, by openai.txt or by
// --database.
void ensureDemoIfNamed(const QString& database) {
    const QString demoPath = demo::defaultDatabasePath();
    if (QFileInfo(database).absoluteFilePath() == QFileInfo(demoPath).absoluteFilePath())
        demo::ensureDatabase(demoPath);
}

// Reads the chosen statement's rows and leaves the database, so nothing holds it during the wait
// for the service. Throws ledger::Error.
ledger::RowSet readRows(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel) {
    ledger::Connection& connection = queries.connection;
    queries.stockMovements.close();
    queries.ledgerEntries.close();
    if (connection.database() != request.database) {
        connection.close();
        connection.setDatabase(request.database);
    }
    ensureDemoIfNamed(request.database);

    ledger::Query& chosen = isTrialBalance(request.kind) ? queries.ledgerEntries : queries.stockMovements;
    chosen.setDate(u"fromdate", request.from);
    chosen.setDate(u"todate", request.to);

    struct Watch {
        AskCancel& cancel;
        ~Watch() { cancel.watch(nullptr); }
    } watch{cancel};
    cancel.watch(&connection);
    ledger::RowSet rows = ledger::serializeRows(chosen, ledger::Separators::fromLocale(QLocale()));
    connection.close();
    return rows;
}

} // namespace

AskOutcome runAsk(const AskRequest& request, const LedgerQueries& queries, AskCancel& cancel,
                  const AskProgress& progress) {
    try {
        if (!request.dryRun && request.settings.apiKey.isEmpty())
            return notSent(QStringLiteral("No API key is set: put the service key into OPENAI_API_KEY or the "
                                          "Settings dialog (see README.md)"));
        if (cancel.cancelled())
            return cancelled();

        ledger::RowSet rows;
        try {
            rows = readRows(request, queries, cancel);
        } catch (const ledger::Error& e) {
            restoreStopSignals();
            if (e.cancelled() || cancel.cancelled())
                return cancelled();
            return notSent(QString::fromUtf8(e.what()));
        }
        restoreStopSignals();
        if (cancel.cancelled())
            return cancelled(rows.count);
        if (progress.rowsRead)
            progress.rowsRead(rows.count, rows.lastPicture);

        const std::string model = modelLiteralFor(request.settings.model);
        const std::string systemContent = systemContentFor(request.rolePrompt());
        if (request.dryRun) {
            AskOutcome outcome;
            outcome.kind = AskOutcome::Kind::DryRun;
            outcome.body = ai::buildChatBody(model, systemContent, rows.text);
            outcome.rowCount = rows.count;
            return outcome;
        }

        if (progress.sending)
            progress.sending();
        const ai::ChatResult reply =
            ai::askChat(serviceConfigFor(request.settings), request.settings.apiKey.toStdString(), model,
                        systemContent, rows.text, QLocale().decimalPoint().front(), cancel.transport());
        return AskOutcome::fromReply(reply, rows.count);
    } catch (const std::exception& e) {
        // Making the demo database, a settings value the statement refuses, memory.
        return notSent(QString::fromUtf8(e.what()));
    }
}

} // namespace app
