#include "app/ask/settings.h"

#include "app/history/history.h"

#include <QSettings>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace app {
namespace {

QString fromEnvOr(const char* variable, const QString& fallback) {
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

// The user's configuration file, ~/.config/Zelmora/Zelmora AI.ini.
QSettings userFile() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
            QStringLiteral("Zelmora AI")};
}

// A setting that must be above zero: its default when missing, not a number, or not above zero.
template <typename T> T positiveOr(const QSettings& file, const char* key, T fallback) {
    bool ok = false;
    const qlonglong value = file.value(QLatin1String(key)).toLongLong(&ok);
    return ok && value > 0 && value <= std::numeric_limits<T>::max() ? static_cast<T>(value) : fallback;
}

} // namespace

ledger::ConnectionParams connectionParamsFor(const Settings& settings, const QString& database) {
    ledger::ConnectionParams params;
    params.database = database;
    params.user = settings.dbUser;
    params.password = settings.dbPassword;
    params.codePage = settings.codePage;
    params.connectTimeout = std::chrono::seconds(settings.dbConnectTimeoutSeconds);
    params.readTimeout = std::chrono::seconds(settings.dbReadTimeoutSeconds);
    return params;
}

ai::ServiceConfig serviceConfigFor(const Settings& settings) {
    ai::ServiceConfig service = ai::ServiceConfig::fromEnvironment();
    service.baseUrl = settings.baseUrl.toStdString();
    service.timeouts.receive = std::chrono::seconds(settings.receiveTimeoutSeconds);
    service.maxReplyBytes = static_cast<std::size_t>(settings.maxReplyMegabytes) << 20;
    return service;
}

void Settings::saveChangesToUserFile(const Settings& before) const {
    QSettings file = userFile();
    const auto changed = [&](const char* key, const auto& now, const auto& was) {
        if (now != was)
            file.setValue(QLatin1String(key), now);
    };
    changed("service/baseUrl", baseUrl, before.baseUrl);
    changed("service/model", model, before.model);
    changed("service/receiveTimeout", receiveTimeoutSeconds, before.receiveTimeoutSeconds);
    changed("service/maxReplyMB", maxReplyMegabytes, before.maxReplyMegabytes);
    changed("service/contextTokens", contextTokens, before.contextTokens);
    changed("service/replyReserveTokens", replyReserveTokens, before.replyReserveTokens);
    for (const auto& [key, price, was] :
         {std::tuple{"service/inputPricePerMillion", inputPricePerMillion, before.inputPricePerMillion},
          std::tuple{"service/outputPricePerMillion", outputPricePerMillion, before.outputPricePerMillion}}) {
        if (price == was)
            continue;
        if (price)
            file.setValue(QLatin1String(key), *price);
        else
            file.remove(QLatin1String(key));
    }
    changed("database/user", dbUser, before.dbUser);
    changed("database/codePage", codePage, before.codePage);
    changed("database/connectTimeout", dbConnectTimeoutSeconds, before.dbConnectTimeoutSeconds);
    changed("database/readTimeout", dbReadTimeoutSeconds, before.dbReadTimeoutSeconds);
}

void Settings::saveToUserFile() const {
    QSettings file = userFile();
    file.setValue("service/baseUrl", baseUrl);
    file.setValue("service/model", model);
    file.setValue("service/receiveTimeout", receiveTimeoutSeconds);
    file.setValue("service/maxReplyMB", maxReplyMegabytes);
    file.setValue("service/contextTokens", contextTokens);
    file.setValue("service/replyReserveTokens", replyReserveTokens);
    for (const auto& [key, price] : {std::pair{"service/inputPricePerMillion", inputPricePerMillion},
                                     std::pair{"service/outputPricePerMillion", outputPricePerMillion}}) {
        if (price)
            file.setValue(QLatin1String(key), *price);
        else
            file.remove(QLatin1String(key));
    }
    file.setValue("database/user", dbUser);
    file.setValue("database/codePage", codePage);
    file.setValue("database/connectTimeout", dbConnectTimeoutSeconds);
    file.setValue("database/readTimeout", dbReadTimeoutSeconds);
}

Settings Settings::load() {
    const QSettings file = userFile();
    Settings s;
    s.apiKey = QString::fromLocal8Bit(qgetenv("OPENAI_API_KEY"));
    s.baseUrl = fromEnvOr("OPENAI_BASE_URL",
                          file.value("service/baseUrl", QString::fromLatin1(kDefaultBaseUrl)).toString());
    s.model =
        fromEnvOr("OPENAI_MODEL", file.value("service/model", QString::fromLatin1(kDefaultModel)).toString());
    s.dbUser = fromEnvOr("ZELMORA_DB_USER",
                         file.value("database/user", QString::fromLatin1(kDefaultDbUser)).toString());
    // The Firebird administrator's customary password, as the accounting system's servers ship.
    s.dbPassword = fromEnvOr("ZELMORA_DB_PASSWORD", QStringLiteral("masterkey"));
    s.codePage = fromEnvOr("ZELMORA_DB_CODEPAGE",
                           file.value("database/codePage", QString::fromLatin1(kDefaultCodePage)).toString());
    s.dbConnectTimeoutSeconds = positiveOr(file, "database/connectTimeout", 30);
    s.dbReadTimeoutSeconds = positiveOr(file, "database/readTimeout", 120);
    s.receiveTimeoutSeconds = positiveOr(file, "service/receiveTimeout", 120);
    s.maxReplyMegabytes = positiveOr(file, "service/maxReplyMB", 64);
    s.contextTokens = positiveOr(file, "service/contextTokens", 128000LL);
    s.replyReserveTokens = file.value("service/replyReserveTokens", 4000).toLongLong();
    if (s.replyReserveTokens < 0 || s.replyReserveTokens >= s.contextTokens)
        s.replyReserveTokens = std::min<long long>(4000, s.contextTokens / 2);
    for (auto [key, price] : {std::pair{"service/inputPricePerMillion", &s.inputPricePerMillion},
                              std::pair{"service/outputPricePerMillion", &s.outputPricePerMillion}}) {
        bool ok = false;
        const double value = file.value(QLatin1String(key)).toDouble(&ok);
        if (ok && value >= 0)
            *price = value;
    }
    s.historyFile = file.value("history/file").toString();
    s.keepRequestBodies = file.value("history/keepRequestBodies", false).toBool();
    return s;
}

QString Settings::historyPath() const {
    return historyFile.isEmpty() ? history::defaultPath() : historyFile;
}

} // namespace app
