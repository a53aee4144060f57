#pragma once

#include "ai/transport.h"
#include "ledger/connection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Everything the program takes from outside besides the settings file's database string.
// Secrets (the API key and the database password) come from the environment only and are
// never written anywhere; the rest may also be set in the user's configuration file
// (~/.config/Zelmora/Zelmora AI.ini), with the environment taking precedence.
struct Settings {
    QString apiKey;     // OPENAI_API_KEY
    QString baseUrl;    // OPENAI_BASE_URL, [service] baseUrl
    QString model;      // OPENAI_MODEL, [service] model
    QString dbUser;     // ZELMORA_DB_USER, [database] user
    QString dbPassword; // ZELMORA_DB_PASSWORD
    QString codePage; // ZELMORA_DB_CODEPAGE, [database] codePage: the 8-bit code page of untyped text columns
    // [database] connectTimeout and readTimeout, seconds: how long attaching to a server may take, and
    // how long a server may leave a read unanswered
    int dbConnectTimeoutSeconds = 30;
    int dbReadTimeoutSeconds = 120;
    int receiveTimeoutSeconds = 120;     // [service] receiveTimeout: how long a reply may make no progress
    int maxReplyMegabytes = 64;          // [service] maxReplyMB: a longer reply is cut off as a failure
    long long contextTokens = 128000;    // [service] contextTokens: what the model takes
    long long replyReserveTokens = 4000; // [service] replyReserveTokens: kept for the answer
    // [service] inputPricePerMillion, outputPricePerMillion: no cost is shown while either is unset.
    std::optional<double> inputPricePerMillion;
    std::optional<double> outputPricePerMillion;
    // [history] file: where the history of asks is kept; empty for history.sqlite in the data folder.
    QString historyFile;
    // [history] keepRequestBodies: keep each request body (the ledger's rows) in the history too.
    bool keepRequestBodies = false;

    // Values of the user's file that could not be read as what they must be, each named with its key,
    // value and file; their defaults are used. The command line stops on them, the window says so once.
    QStringList problems;

    // The history file: historyFile (history::Store reads "~/" as the home folder), else the default
    // place.
    [[nodiscard]] QString historyPath() const;

    [[nodiscard]] static Settings load();
    // Writes everything but the secrets to the user's configuration file.
    void saveToUserFile() const;
    // Writes only the values that differ from `before` (the settings the user started editing from), so
    // a value the environment gave is not copied into the file unless the user changed it.
    void saveChangesToUserFile(const Settings& before) const;
};

// A whole number as a person writes it in the settings file: 30000, 30,000, 30 000 (a space or a
// no-break space), 30k, 2.5k; none for anything else (a sign, a decimal, 30.000, 30,00).
[[nodiscard]] std::optional<long long> readWholeNumber(const QString& written);

// How `settings` reach the ledger database named by `database`: user, password, code page and limits.
// Every attachment of the program, the ask's and the Settings dialog's test, is made from this.
[[nodiscard]] ledger::ConnectionParams connectionParamsFor(const Settings& settings, const QString& database);

// Where and how the service is reached: the base URL, time-out and reply limit from the settings, the
// CA bundle and proxies from the environment.
[[nodiscard]] ai::ServiceConfig serviceConfigFor(const Settings& settings);

inline constexpr char kDefaultBaseUrl[] = "https://api.openai.com/v1";
inline constexpr char kDefaultModel[] = "gpt-6-sol";
inline constexpr char kDefaultDbUser[] = "SYSDBA";
inline constexpr char kDefaultCodePage[] = "WIN1256";

} // namespace app
