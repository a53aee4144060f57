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

// The figure check an entry recorded, figure by figure; none when it kept none.
[[nodiscard]] std::optional<figures::FigureCheck> recordedFigureCheck(const history::Entry& entry);

// An image question (--image) as the history keeps it: the question and the picture's SHA-256,
// never the picture.
struct ImageAsk {
    QDateTime askedAt;
    QString question;
    Settings settings;
    QString pictureSha256; // empty when the picture could not be read
    QString bodySha256;    // empty when no request was built
    OutcomeKind outcome = OutcomeKind::NotSent;
    QString answer; // the text printed
};
[[nodiscard]] history::Entry imageHistoryEntry(const ImageAsk& ask);

// What writing an entry to the history came to: its id (0 when it was not written) and a warning
// that it was not, or that a damaged history was moved aside.
struct Recorded {
    qint64 id = 0;
    QString warning;
};
// Writes `entry` to the history the settings name. Never throws: the ask is over whatever happens.
[[nodiscard]] Recorded recordInHistory(const history::Entry& entry, const Settings& settings);

// The size of the body an entry recorded; none when no body was built.
[[nodiscard]] std::optional<RequestSize> recordedSize(const history::Entry& entry);
// What the service said the entry's ask took; none when it said nothing.
[[nodiscard]] std::optional<ai::TokenUsage> recordedUsage(const history::Entry& entry);
// The rows an entry sent, as listings show them: "820", "100000 of 120000" when the fetch limit cut
// them, "summary of 852"; empty when none were read.
[[nodiscard]] QString recordedRows(const history::Entry& entry);

} // namespace app
