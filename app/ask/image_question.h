#pragma once

#include "ai/image.h"
#include "ledger/query.h"

namespace app {

// A picture held in a binary large-object field of the row a query stands on. Keeps its own copy of
// the field handle; the query must stay open while the picture is read.
class LedgerImageField final : public ai::ImageField {
public:
    explicit LedgerImageField(const ledger::Field& field);
    [[nodiscard]] bool isNull() const override;
    [[nodiscard]] QByteArray bytes() const override;

private:
    // A copy: Field is a small view (query and index), and callers pass the temporary query.field(i).
    const ledger::Field field_;
};

} // namespace app
