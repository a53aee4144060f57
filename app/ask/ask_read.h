#pragma once

// The database side of an ask, inside the ask library: what is read for the user message.

#include "app/ask/ask.h"
#include "base/value_table.h"
#include "figures/figure_check.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The tokens of the body's first bytes, counted while the rows were read.
struct CountedPrefix {
    std::size_t bodyBytes = 0;
    std::size_t tokens = 0;
};

// What was read for the user message.
struct ReadText {
    std::string text;
    int rows = 0;              // rows, or the summary's groups
    long long rowsInRange = 0; // every row of the range
    std::optional<QByteArray> picture;
    std::optional<CountedPrefix> counted;
    // The text's values: the rows, or the summary's groups and (then set) its range totals.
    base::ValueTable values;
    std::optional<base::ValueTable> totals;
};

// The request's rows, or the server's summary of them (`form`), read through a connection of the
// read's own, left before it returns. Cancel reaches the statement while it runs. The body's tokens
// are counted on the way where they can be. Throws ledger::Error.
[[nodiscard]] ReadText readForRequest(const AskRequest& request, RequestForm form, AskCancel& cancel);

// The figures of `answer` checked against the values of what was sent.
[[nodiscard]] figures::FigureCheck checkAnswerFigures(const QString& answer, const ReadText& sent);

// The body's tokens, with those counted while reading when the body holds the same bytes there.
[[nodiscard]] std::size_t bodyTokens(std::string_view body, const std::optional<CountedPrefix>& counted);

} // namespace app
