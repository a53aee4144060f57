#pragma once

#include "ai/chat.h"
#include "app/ask/request_size.h"
#include "app/ask/settings.h"

#include <QString>

// The lines that tell a user what an ask sends and what it took: the window's status bar, the command
// line's standard error and the budget messages say them in these words.
namespace app {

// A count as the office reads it, whatever the machine's locale: 31,204.
[[nodiscard]] QString grouped(long long n);
// "31,204 tokens", with "≈" before an estimate.
[[nodiscard]] QString tokensText(const RequestSize& size);
// The figures line: "820 rows · 96 KB · 31,204 tokens", "≈" before an estimate; a summary's begins
// "summary of 852 rows in 76 groups".
[[nodiscard]] QString figuresLine(const RequestSize& size);
// The same without saying which form it is: "852 rows in 76 groups · 13 KB · 3,385 tokens".
[[nodiscard]] QString sizeLine(const RequestSize& size);
// The notice for rows left out by the fetch limit, naming how to send all of them: `howToAll` is
// "use --summary" or "send the summary".
[[nodiscard]] QString cutNotice(const RequestSize& size, const QString& howToAll);
// What the service said the ask took, and its cost when prices are set: "31,210 + 512 tokens · 0.0813".
[[nodiscard]] QString usageLine(const ai::TokenUsage& usage, const Settings& settings);
// Why a request over the budget was not sent, in sizes only: "The request is 150,000 tokens (…); the
// model takes 124,000 (contextTokens 128,000 less replyReserveTokens 4,000). Nothing was sent." The
// breakdown is left out for a budget given for the run (`ownBudget`).
[[nodiscard]] QString overBudgetLine(const RequestSize& size, long long budget, const Settings& settings,
                                     bool ownBudget);

} // namespace app
