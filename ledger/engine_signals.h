#pragma once

namespace ledger {

// The embedded Firebird engine takes over SIGINT and SIGTERM the first time it runs, for its own
// shutdown, and then lets the process run on: Ctrl+C, a scheduler's stop or the session's end would
// no longer end the program. Puts back the default action of both; called once the engine has been
// used (after the rows are read). Any thread; never throws.
void restoreDefaultStopSignals() noexcept;

} // namespace ledger
