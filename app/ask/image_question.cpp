/*
 * Answers the image interface's null and bytes queries directly from the copy of the ledger field
 * it holds.
 */
#include "app/ask/image_question.h"

namespace app {

LedgerImageField::LedgerImageField(const ledger::Field& field)
    : field_(field) {}

bool LedgerImageField::isNull() const {
    return field_.isNull();
}

QByteArray LedgerImageField::bytes() const {
    return field_.blobBytes();
}

} // namespace app
