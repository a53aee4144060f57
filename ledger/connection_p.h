#pragma once

#include "connection.h"
#include "fb.h"
#include "query.h"

#include <vector>

namespace ledger {

struct Connection::Impl {
    ConnectionParams params;
    detail::Attachment attachment;
    // Queries holding a transaction on this attachment; closed before it detaches.
    std::vector<Query::Impl*> openQueries;
};

} // namespace ledger
