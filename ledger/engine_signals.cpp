/*
 * Puts SIGINT and SIGTERM back to their default action, so either one ends the process again.
 */
#include "ledger/engine_signals.h"

#include <csignal>

namespace ledger {

void restoreDefaultStopSignals() noexcept {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace ledger
