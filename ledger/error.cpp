#include "ledger/error.h"

namespace ledger {

Error::Error(const QString& message, std::vector<long> codes, long sqlCode)
    : std::runtime_error(message.toStdString())
    , codes_(std::move(codes))
    , sqlCode_(sqlCode) {}

} // namespace ledger
