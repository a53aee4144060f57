// ParseChatReply over any reply text: it promises never to throw and always to give the answer box
// some text.
#include "ai/chat.h"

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
        const QString shown = ai::ParseChatReply(text, separator);
        if (shown.isNull())
            std::abort(); // the answer box always gets text, even if empty
    } catch (...) {
        std::abort(); // ParseChatReply must never throw
    }
    return 0;
}
