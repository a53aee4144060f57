/*
 * Builds the layer's exception from Firebird status codes, and tells a cancelled call by finding
 * isc_cancelled among its codes.
 */
#include "ledger/error.h"

#include <ibase.h>

#include <algorithm>

namespace ledger {

Error::Error(const QString& message, std::vector<long> codes, long sqlCode)
    : std::runtime_error(message.toStdString())
    , codes_(std::move(codes))
    , sqlCode_(sqlCode) {}

bool Error::cancelled() const noexcept {
    return std::find(codes_.begin(), codes_.end(), static_cast<long>(isc_cancelled)) != codes_.end();
}

} // namespace ledger
