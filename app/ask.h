#pragma once

#include "app/settings.h"
#include "ai/transport.h"

#include <QChar>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace app {

inline constexpr char kConnectingLine[] = "Connecting to Zelmora API...";
inline constexpr char kExecutionFailed[] = "API Execution Failed:";

// True when the report kind, lowercased in ASCII letters only, is "trial balance":
// that kind reads ledger entries, every other text (even none) stock movements.
[[nodiscard]] bool isTrialBalance(QStringView kind);

// The prompt box text as the system message's JSON string, quotes included.
[[nodiscard]] std::string systemContentFor(const QString& prompt);

// The model name as the JSON string placed after the model key of every request.
[[nodiscard]] std::string modelLiteralFor(const QString& model);

// Where and how the service is reached: the base URL and time-out from the settings, the CA
// bundle and proxies from the environment.
[[nodiscard]] ai::ServiceConfig serviceConfigFor(const Settings& settings);

// What the answer box shows for one exchange: the model's answer, an error, crash or fallback
// text, the service's status warning, or "API Execution Failed:" and the failure on the next line.
// Never throws; safe to call off the window thread.
[[nodiscard]] QString exchangeAnswer(const ai::ServiceConfig& service, std::string_view apiKey,
                                     std::string_view modelLiteral, std::string_view systemContent,
                                     std::string_view rowsText, QChar decimalSeparator,
                                     const ai::CancelToken* cancel);

// The embedded Firebird engine takes over SIGINT and SIGTERM for its own shutdown and then lets the
// process run on. Called after reading the rows, so Ctrl+C, a scheduler's stop or the session's end
// still end the program while it waits for the service.
void restoreStopSignals();

// True when an answer text reports a failure rather than the model's content.
[[nodiscard]] bool answerReportsFailure(QStringView answer);

} // namespace app
