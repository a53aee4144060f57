/*
 * Loads the settings from the user's INI file and the environment. Environment variables take
 * precedence for the service address, the model and the database user, password and code page. A
 * value that cannot be read becomes its default plus a message in problems instead of a failure.
 * readWholeNumber and wholeOr parse the numeric keys. One save function writes every persisted
 * key, and the other writes only the keys that differ from an earlier copy. connectionParamsFor
 * and serviceConfigFor turn loaded settings into the database and service configurations.
 */
#include "app/ask/settings.h"

#include "app/history/history.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace app {
namespace {

QString fromEnvOr(const char* variable, const QString& fallback) {
    // An unset or empty variable falls back, so setting a variable to empty cannot blank out a
    // file value.
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

// The user's configuration file, ~/.config/Zelmora/Zelmora AI.ini.
QSettings userFile() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
            QStringLiteral("Zelmora AI")};
}

// A value as the file holds it. An unquoted "30,000" reads as a list of two: it is put back together.
QString rawValue(const QSettings& file, const char* key) {
    // The INI reader splits an unquoted comma value into a string list, and joining with commas
    // restores the text as it was written.
    const QVariant value = file.value(QLatin1String(key));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString().trimmed();
}

// "[service] contextTokens" for "service/contextTokens".
QString keyName(const char* key) {
    const QString path = QString::fromLatin1(key);
    // Splits at the first slash, so "service/contextTokens" gives "[service] contextTokens".
    return QStringLiteral("[%1] %2").arg(path.section(QLatin1Char('/'), 0, 0),
                                         path.section(QLatin1Char('/'), 1));
}

} // namespace

std::optional<long long> readWholeNumber(const QString& written) {
    // Digits in groups of three after a comma, a space or a no-break space, all the same; or plain
    // digits; either followed by a k for thousands ("30k", "2.5k" when that is whole).
    static const QRegularExpression kNumber(QStringLiteral(
        "^([0-9]+|[0-9]{1,3}(?:,[0-9]{3})+|[0-9]{1,3}(?: [0-9]{3})+|[0-9]{1,3}(?:\\x{00A0}[0-9]{3})+|"
        "[0-9]{1,3}(?:\\x{202F}[0-9]{3})+)$"));
    static const QRegularExpression kThousands(QStringLiteral("^([0-9]+)(?:\\.([0-9]{1,3}))? ?[kK]$"));
    // Trimmed first, so that surrounding spaces fail neither pattern.
    const QString text = written.trimmed();
    bool ok = false;
    // The k form: "2.5k" captures 2 and "5", which is padded to "500" and gives 2500. "30k" has no
    // fraction, so it pads to "000" and gives 30000.
    if (const QRegularExpressionMatch m = kThousands.match(text); m.hasMatch()) {
        const long long whole = m.captured(1).toLongLong(&ok);
        const QString part = m.captured(2).leftJustified(3, QLatin1Char('0'));
        // The bound on the whole part leaves room to multiply by 1000 and add a fraction of at
        // most 999 without overflow.
        if (!ok || whole > std::numeric_limits<long long>::max() / 1000 - 1)
            return std::nullopt;
        return whole * 1000 + part.toLongLong();
    }
    // The group separators must all be of one kind, and every group after the first must be
    // exactly three digits, so "30,00" and "1,000 000" are rejected.
    if (!kNumber.match(text).hasMatch())
        return std::nullopt;
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // Once the separators are stripped, a number too long for long long fails here and reads as
    // none.
    const long long value = digits.toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

namespace {

// A whole number of the settings file between `least` and the type's largest: its default when
// missing; its default and a problem noted in `s` when it cannot be read as one.
template <typename T>
T wholeOr(const QSettings& file, const char* key, T fallback, long long least, Settings& s) {
    // A missing or empty key gives the default, and no problem is noted.
    const QString written = rawValue(file, key);
    if (written.isEmpty())
        return fallback;
    const std::optional<long long> value = readWholeNumber(written);
    // The upper bound is T's own, so an int setting beyond int's range is reported instead of
    // truncated.
    if (value && *value >= least && *value <= std::numeric_limits<T>::max())
        return static_cast<T>(*value);
    s.problems << QCoreApplication::translate("Settings", "The setting %1 in %2 is \"%3\", which is not a "
                                                          "whole number of at least %4.")
                      .arg(keyName(key), QDir::toNativeSeparators(file.fileName()), written)
                      .arg(least);
    return fallback;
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
    // Starts from the environment's configuration and then overrides the base URL, the receive
    // timeout and the reply limit with these settings.
    ai::ServiceConfig service = ai::ServiceConfig::fromEnvironment();
    service.baseUrl = settings.baseUrl.toStdString();
    service.timeouts.receive = std::chrono::seconds(settings.receiveTimeoutSeconds);
    // Megabytes become bytes by a shift of 20, so 64 gives 67,108,864.
    service.maxReplyBytes = static_cast<std::size_t>(settings.maxReplyMegabytes) << 20;
    return service;
}

// Only keys whose value differs from `before` are written. Values that came from the environment
// or from defaults, and were left alone, are therefore not copied into the file.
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
        // A cleared price removes its key, so the next load leaves that price unset and usageLine
        // shows no cost.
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
    // Every persisted key is written. Neither save function writes the API key, the database
    // password or the history keys.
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
    // The API key comes only from the environment, never from the file.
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
    s.dbConnectTimeoutSeconds = wholeOr(file, "database/connectTimeout", 30, 1, s);
    s.dbReadTimeoutSeconds = wholeOr(file, "database/readTimeout", 120, 1, s);
    s.receiveTimeoutSeconds = wholeOr(file, "service/receiveTimeout", 120, 1, s);
    s.maxReplyMegabytes = wholeOr(file, "service/maxReplyMB", 64, 1, s);
    s.contextTokens = wholeOr(file, "service/contextTokens", 128000LL, 1, s);
    // The reserve defaults to 4000, but never more than half the context: contextTokens 6000 gives
    // 3000.
    const long long reserve = std::min<long long>(4000, s.contextTokens / 2);
    s.replyReserveTokens = wholeOr(file, "service/replyReserveTokens", reserve, 0, s);
    // A reserve at or above the context would leave a budget of zero or less, so it is reported
    // and replaced by the default.
    if (s.replyReserveTokens >= s.contextTokens) {
        s.problems << QCoreApplication::translate("Settings",
                                                  "The setting [service] replyReserveTokens in %1 "
                                                  "is %2, which leaves nothing of contextTokens %3 "
                                                  "for the request.")
                          .arg(QDir::toNativeSeparators(file.fileName()))
                          .arg(s.replyReserveTokens)
                          .arg(s.contextTokens);
        s.replyReserveTokens = reserve;
    }
    for (auto [key, price] : {std::pair{"service/inputPricePerMillion", &s.inputPricePerMillion},
                              std::pair{"service/outputPricePerMillion", &s.outputPricePerMillion}}) {
        const QString written = rawValue(file, key);
        if (written.isEmpty())
            continue;
        // A price is written with a point: "2,50" could mean two and a half or two hundred and fifty.
        static const QRegularExpression kPrice(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
        // Only digits, optionally followed by a point and more digits, are accepted. "2.50"
        // passes, while "2,50", ".5" and "2." are reported and skipped.
        if (kPrice.match(written).hasMatch())
            *price = written.toDouble();
        else
            s.problems << QCoreApplication::translate("Settings", "The setting %1 in %2 is \"%3\", which is "
                                                                  "not a price such as 2.50.")
                              .arg(keyName(key), QDir::toNativeSeparators(file.fileName()), written);
    }
    // An empty history/file is kept empty, and historyPath() then gives the default path.
    s.historyFile = file.value("history/file").toString();
    s.keepRequestBodies = file.value("history/keepRequestBodies", false).toBool();
    return s;
}

QString Settings::historyPath() const {
    return historyFile.isEmpty() ? history::defaultPath() : historyFile;
}

} // namespace app
