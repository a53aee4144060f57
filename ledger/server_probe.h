#pragma once

#include "ledger/connection.h"

#include <QString>

#include <stop_token>

namespace ledger {

// What one look at a database server found, for the settings' connection test.
struct ServerProbe {
    enum class Outcome {
        Connected, // attached and read the version
        Failed,    // no attach, or the version could not be read: message says why
        Cancelled, // stopped on request: message is the cancelled error's
    };
    Outcome outcome = Outcome::Failed;
    QString version; // Connected: the engine version as the server gives it ("3.0.11")
    QString message; // otherwise: the error's text, never the password
};

// Attaches read-only with params, reads the engine version and detaches. Blocks the calling thread
// (any thread but the window's); a stop requested on `stop` from another thread ends it within about
// a second, a server that never answers the attach included. Throws nothing but std::bad_alloc.
[[nodiscard]] ServerProbe probeServer(const ConnectionParams& params, std::stop_token stop = {});

} // namespace ledger
