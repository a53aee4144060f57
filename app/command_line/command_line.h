#pragma once

#include "app/ask/settings.h"

#include <QString>
#include <QStringList>

namespace app {

// True when the arguments ask for a headless command (no window, no display needed).
[[nodiscard]] bool isCommandLineMode(const QStringList& arguments);
// True when a headless command renders a report: it needs fonts, on Qt's offscreen platform.
[[nodiscard]] bool rendersReport(const QStringList& arguments);

// Runs a headless command and returns the process exit status:
// 0 the model's answer (or a dry run), 2 an answer that reports a failure, 1 a failure before the exchange.
// `settingsDir` holds "openai.txt". Writes only to standard output and standard error.
[[nodiscard]] int runCommandLine(const QStringList& arguments, const Settings& settings,
                                 const QString& settingsDir);

} // namespace app
