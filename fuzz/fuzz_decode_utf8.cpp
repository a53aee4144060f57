// DecodeUtf8Body against a strict UTF-8 check written here from the Unicode tables: it must accept
// exactly the well-formed bodies, give back every character of them, and name the first bad byte
// when it refuses one.
#include "ai/wire_text.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Unicode 15, table 3-7 (well-formed UTF-8 byte sequences). Returns the offset of the first byte
// that cannot continue a well-formed text (the size when the text stops inside a sequence), or -1.
long long firstBadByte(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return static_cast<long long>(i);
        }
        for (std::size_t k = 1; k < len; ++k) {
            if (i + k >= n)
                return static_cast<long long>(n);
            const unsigned b = p[i + k];
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xBFu))
                return static_cast<long long>(i + k);
        }
        i += len;
    }
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const long long bad = firstBadByte(body);
    const bool expectValid = bad < 0;
    try {
        const QString text = ai::DecodeUtf8Body(std::optional<QByteArray>(body));
        if (!expectValid || text.toUtf8() != body)
            std::abort();
    } catch (const ai::EncodingError& e) {
        if (expectValid || e.offset() != static_cast<std::size_t>(bad))
            std::abort(); // the offset must be the first bad byte
    }
    return 0;
}
