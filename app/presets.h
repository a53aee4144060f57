#pragma once

#include <QString>
#include <QStringView>

namespace app {

inline constexpr char16_t kTrialBalance[] = u"Trial Balance";
inline constexpr char16_t kStockTransactions[] = u"Stock Transactions";

// The role prompt that choosing report kind `kind` in `arabic` or English gives.
// Any kind other than exactly "Trial Balance" takes the stock manager's prompt.
[[nodiscard]] QString presetPrompt(QStringView kind, bool arabic);

} // namespace app
