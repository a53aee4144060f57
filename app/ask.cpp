#include "app/ask.h"

#include "ai/chat.h"
#include "ai/wire_text.h"

#include <QStringList>
#include <csignal>
#include <exception>

namespace app {

bool isTrialBalance(QStringView kind)
{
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

std::string systemContentFor(const QString& prompt)
{
    return '"' + ai::ChatEscape(prompt.toStdString()) + '"';
}

std::string modelLiteralFor(const QString& model)
{
    // Escaped so that no setting can change the shape of the request body.
    return '"' + ai::JsonEscapeText(model.toStdString()) + '"';
}

ai::ServiceConfig serviceConfigFor(const Settings& settings)
{
    ai::ServiceConfig service = ai::ServiceConfig::fromEnvironment();
    service.baseUrl = settings.baseUrl.toStdString();
    service.timeouts.receive = std::chrono::seconds(settings.receiveTimeoutSeconds);
    return service;
}

QString exchangeAnswer(const ai::ServiceConfig& service, std::string_view apiKey, std::string_view modelLiteral,
                       std::string_view systemContent, std::string_view rowsText, QChar decimalSeparator,
                       const ai::CancelToken* cancel)
{
    try {
        const ai::ChatOutcome outcome =
            ai::FetchClinicalNote(service, apiKey, modelLiteral, systemContent, rowsText, cancel);
        // A refused key or an exhausted quota must reach the user with the service's own words,
        // which the reply parser would hide behind its fallback text.
        if (outcome.status != 200)
            return outcome.text;
        return ai::ParseChatReply(outcome.text, decimalSeparator);
    } catch (const std::exception& e) {
        return QLatin1String(kExecutionFailed) + QLatin1Char('\n') + QString::fromUtf8(e.what());
    }
}

void restoreStopSignals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool answerReportsFailure(QStringView answer)
{
    static const QStringList prefixes{QStringLiteral("API Error: "), QStringLiteral("Parsing Crash: "),
                                      QStringLiteral("Fallback: "), QStringLiteral("Network Status Warning ("),
                                      QString::fromLatin1(kExecutionFailed)};
    for (const QString& prefix : prefixes)
        if (answer.startsWith(prefix))
            return true;
    return false;
}

} // namespace app
