/*
 * Wraps a ledger::Field so its null state and blob bytes can be read, and decides whether an image
 * answer's text starts with one of three failure prefixes.
 */
#include "app/image_question.h"

namespace app {

LedgerImageField::LedgerImageField(const ledger::Field& field)
    : field_(field)
{
}

bool LedgerImageField::isNull() const
{
    return field_.isNull();
}

QByteArray LedgerImageField::bytes() const
{
    return field_.blobBytes();
}

bool imageAnswerReportsFailure(const QString& answer)
{
    return answer.startsWith(QLatin1String("Error")) || answer.startsWith(QLatin1String("HTTP Status: ")) ||
           answer.startsWith(QLatin1String("FetchXRayImage Error:"));
}

} // namespace app
