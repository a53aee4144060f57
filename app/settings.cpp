/*
 * Builds the program's settings by taking each value from an environment variable when one is set,
 * else from the per-user INI file, else from a built-in default, and writes the user-editable part
 * back to that file. load and saveToUserFile both go through userFile so they use the same file.
 * The service key and database password are read from the environment only and are never written,
 * and neither are the database time-outs.
 */
#include "app/settings.h"

#include <QSettings>

namespace app {
namespace {

// An empty variable counts as unset, so OPENAI_MODEL set to "" still gives the file's model or the
// default one.
QString fromEnvOr(const char* variable, const QString& fallback) {
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

// The user's configuration file, ~/.config/Zelmora/Zelmora AI.ini.
QSettings userFile() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
            QStringLiteral("Zelmora AI")};
}

} // namespace

void Settings::saveToUserFile() const {
    QSettings file = userFile();
    file.setValue("service/baseUrl", baseUrl);
    file.setValue("service/model", model);
    file.setValue("service/receiveTimeout", receiveTimeoutSeconds);
    file.setValue("service/maxReplyMB", maxReplyMegabytes);
    file.setValue("database/user", dbUser);
    file.setValue("database/codePage", codePage);
}

Settings Settings::load() {
    const QSettings file = userFile();
    Settings s;
    // The file is never consulted for the key, so an unset variable leaves it empty.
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
    // These two limits take no environment override. A zero, negative or non-numeric stored value
    // falls back: "abc" becomes 0 through toInt, and 0 becomes 120 seconds.
    s.receiveTimeoutSeconds = file.value("service/receiveTimeout", 120).toInt();
    if (s.receiveTimeoutSeconds <= 0)
        s.receiveTimeoutSeconds = 120;
    s.maxReplyMegabytes = file.value("service/maxReplyMB", 64).toInt();
    if (s.maxReplyMegabytes <= 0)
        s.maxReplyMegabytes = 64;
    return s;
}

} // namespace app
