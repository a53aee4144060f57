#pragma once

#include "ledger/connection.h"
#include "ledger/fb.h"
#include "ledger/query.h"

#include <vector>

namespace ledger {

struct Connection::Impl {
    ConnectionParams params;
    detail::Attachment attachment;
    // Queries holding a transaction on this attachment; closed before it detaches.
    std::vector<Query::Impl*> openQueries;

    void open() {
        if (attachment)
            return;
        // Columns with a declared character set arrive transliterated to UTF-8; NONE columns arrive as
        // stored and are decoded with the code page setting.
        attachment = detail::Attachment::attach(params.database, detail::buildDpb(params, "UTF8"));
    }
};

} // namespace ledger
