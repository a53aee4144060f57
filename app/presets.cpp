#include "app/presets.h"

namespace app {

QString presetPrompt(QStringView kind, bool arabic) {
    // The texts are the users' own wording, kept exactly (double space, space before the comma).
    if (kind == QStringView(kTrialBalance)) {
        return arabic
                   ? QStringLiteral(
                         "You Are Accounting Auditor make conclusion of accounting Transactions.In arabic")
                   : QStringLiteral("You Are Accounting Auditor make conclusion of accounting Transactions.");
    }
    return arabic ? QStringLiteral("You Are a Stock Manager ,make conclusion  to Director About Stock "
                                   "Transactions.In Arabic")
                  : QStringLiteral(
                        "You Are a Stock Manager ,make conclusion  to Director About Stock Transactions.");
}

} // namespace app
