#pragma once

#include "app/ask/values.h"

#include <QString>

namespace app {

// The role prompt that report kind `kind` gives in `arabic` or English.
[[nodiscard]] QString presetPrompt(ReportKind kind, bool arabic);

// True when `prompt` is empty or one of the presets: text the user did not write.
[[nodiscard]] bool isPresetPrompt(const QString& prompt);

} // namespace app
