// ExtractResponseText over any reply text: the only exception it may raise is ReplyError, for
// well-formed JSON that is not an object.
#include "ai/image.h"
#include "ai/wire_text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QChar separator = (data[0] & 1) ? QLatin1Char(',') : QLatin1Char('.');
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        (void)ai::ExtractResponseText(text, separator);
    } catch (const ai::ReplyError&) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
