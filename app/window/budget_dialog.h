#pragma once

#include "app/ask/ask.h"

class QWidget;

namespace app {

// Asks what to do with rows over the token budget: send the summary instead, send the rows anyway,
// or send nothing. Shows the rows' size, what the model takes and the summary's size; returns when
// the user has chosen (Cancel when the box is closed).
[[nodiscard]] BudgetChoice askBudgetChoice(QWidget* parent, const RequestSize& rows,
                                           const RequestSize& summary, long long budget,
                                           const Settings& settings);

} // namespace app
