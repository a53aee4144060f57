/*
 * Holds each report kind's fixed role prompt in English or Arabic, and recognizes text that is
 * blank or equal to one of them.
 */
#include "app/ask/presets.h"

namespace app {

QString presetPrompt(ReportKind kind, bool arabic) {
    // The texts are the users' own wording, kept exactly (double space, space before the comma).
    if (kind == ReportKind::TrialBalance) {
        return arabic
                   ? QStringLiteral(
                         "You Are Accounting Auditor make conclusion of accounting Transactions.In arabic")
                   : QStringLiteral("You Are Accounting Auditor make conclusion of accounting Transactions.");
    }
    // Every kind other than TrialBalance gets the stock prompt.
    return arabic ? QStringLiteral("You Are a Stock Manager ,make conclusion  to Director About Stock "
                                   "Transactions.In Arabic")
                  : QStringLiteral(
                        "You Are a Stock Manager ,make conclusion  to Director About Stock Transactions.");
}

bool isPresetPrompt(const QString& prompt) {
    // Blank or whitespace-only text counts as a preset. Otherwise only an exact match does, so any
    // edit makes the prompt the user's own.
    if (prompt.trimmed().isEmpty())
        return true;
    for (const ReportKind kind : kReportKinds)
        for (const bool arabic : {false, true})
            if (prompt == presetPrompt(kind, arabic))
                return true;
    return false;
}

} // namespace app
