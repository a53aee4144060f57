#pragma once

namespace ledger {

// The embedded Firebird engine takes SIGINT and SIGTERM over for its own shutdown on attach, and
// then lets the process run on after a stop signal. Gives both back to their default: called after
// each read, so Ctrl+C, a scheduler's stop or the session's end still end the program while it waits
// for something else.
void restoreStopSignals() noexcept;

} // namespace ledger
