#pragma once

#include "ai/chat.h"
#include "app/ask/ask.h"
#include "app/history/history.h"

#include <QString>

#include <optional>

// An ask as the history keeps it, and back: the one mapping between the ask's values and the
// history's entries.
namespace app {

// What was asked, of whom, and how it ended. No secrets: credentials in the database string are
// taken out, no key is kept.
[[nodiscard]] history::Entry historyEntry(const AskRequest& request, const AskOutcome& outcome);

// The size of the body an entry recorded; none when no body was built.
[[nodiscard]] std::optional<RequestSize> recordedSize(const history::Entry& entry);
// What the service said the entry's ask took; none when it said nothing.
[[nodiscard]] std::optional<ai::TokenUsage> recordedUsage(const history::Entry& entry);
// The rows an entry sent, as listings show them: "820", "100000 of 120000" when the fetch limit cut
// them, "summary of 852"; empty when none were read.
[[nodiscard]] QString recordedRows(const history::Entry& entry);

} // namespace app
