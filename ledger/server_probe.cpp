#include "ledger/server_probe.h"

#include "ledger/error.h"
#include "ledger/query.h"

#include <exception>
#include <new>

namespace ledger {

ServerProbe probeServer(const ConnectionParams& params, std::stop_token stop) {
    ServerProbe probe;
    try {
        Connection connection(params);
        // Runs on the thread that asks for the stop, or here at once when it was asked before.
        const std::stop_callback onStop(stop, [&connection] { connection.abandon(); });
        {
            // Statements run in read-only transactions: the probe changes nothing in the ledger.
            Query version(connection, QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') "
                                                     "AS VERSION FROM rdb$database"));
            version.open();
            probe.version = version.field(0).asString();
        }
        // While a stop can still end a detach that hangs.
        connection.close();
        probe.outcome = ServerProbe::Outcome::Connected;
    } catch (const Error& e) {
        probe.outcome = e.cancelled() ? ServerProbe::Outcome::Cancelled : ServerProbe::Outcome::Failed;
        probe.message = e.message();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // A thread that cannot be started, say: reported as the window reported it before.
        probe.outcome = ServerProbe::Outcome::Failed;
        probe.message = QString::fromUtf8(e.what());
    }
    return probe;
}

} // namespace ledger
