#include "ai/wire_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ai {
namespace {

enum class Flavour { Chat, Json };

// True for the bytes either escaping touches: backslash, double quote and every control character.
constexpr bool needsWork(unsigned char c) noexcept {
    return c < 0x20 || c == '"' || c == '\\';
}

// Index of the first byte at or after `from` that needs work, or n. The row set text is tens of
// megabytes with long runs that need none, so 16 bytes are tested at a time where SSE2 is there.
std::size_t nextSpecial(const char* p, std::size_t from, std::size_t n) noexcept {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i controlTop = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // v <= 0x1F unsigned exactly when max(v, 0x1F) == 0x1F.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(v, controlTop), controlTop));
        if (const int mask = _mm_movemask_epi8(hit); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (needsWork(static_cast<unsigned char>(p[i])))
            return i;
    return n;
}

// Appends `in` escaped to `out` in one pass: runs of untouched bytes are copied in bulk into a
// buffer written through a pointer, so the cost stays near that of one copy of the text.
template <Flavour F> void appendEscaped(std::string& out, std::string_view in) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t n = in.size();
    std::size_t used = out.size();
    out.resize(used + n + n / 8 + 16);
    // Grows the buffer so that `more` further bytes fit after `used`.
    auto room = [&out, &used](std::size_t more) {
        if (used + more > out.size())
            out.resize(std::max(out.size() + out.size() / 2, used + more));
        return out.data() + used;
    };
    std::size_t runStart = 0;
    for (std::size_t i = nextSpecial(in.data(), 0, n); i < n; i = nextSpecial(in.data(), runStart, n)) {
        const auto c = static_cast<unsigned char>(in[i]);
        const std::size_t run = i - runStart;
        char* o = room(run + 6);
        std::memcpy(o, in.data() + runStart, run);
        o += run;
        o[0] = '\\';
        std::size_t written = 2;
        switch (c) {
        case '\\':
        case '"':
            o[1] = static_cast<char>(c);
            break;
        case '\n':
            o[1] = 'n';
            break;
        case '\r':
            if (i + 1 < n && in[i + 1] == '\n') {
                ++i; // CR LF counts as one line break
                o[1] = 'n';
            } else {
                o[1] = F == Flavour::Chat ? 'r' : 'n';
            }
            break;
        case '\t':
            o[1] = 't';
            break;
        default: // the other control characters
            o[1] = 'u';
            o[2] = '0';
            o[3] = '0';
            o[4] = kHex[c >> 4];
            o[5] = kHex[c & 0xF];
            written = 6;
            break;
        }
        used += run + written;
        runStart = i + 1;
    }
    if (const std::size_t tail = n - runStart; tail > 0) {
        std::memcpy(room(tail), in.data() + runStart, tail);
        used += tail;
    }
    out.resize(used);
}

} // namespace

void appendChatEscaped(std::string& out, std::string_view utf8) {
    appendEscaped<Flavour::Chat>(out, utf8);
}

std::string ChatEscape(std::string_view utf8) {
    std::string out;
    appendEscaped<Flavour::Chat>(out, utf8);
    return out;
}

std::string JsonEscapeText(std::string_view utf8) {
    std::string out;
    appendEscaped<Flavour::Json>(out, utf8);
    return out;
}

EncodingError::EncodingError(std::size_t offset)
    : std::runtime_error("The reply body is not well-formed UTF-8 (byte offset " + std::to_string(offset) +
                         ")")
    , offset_(offset) {}

QString DecodeUtf8Body(const std::optional<QByteArray>& body) {
    if (!body || body->isEmpty())
        return {};

    const auto* p = reinterpret_cast<const unsigned char*>(body->constData());
    const auto n = static_cast<std::size_t>(body->size());
    QString out(static_cast<qsizetype>(n), Qt::Uninitialized);
    auto* dst = reinterpret_cast<char16_t*>(out.data());
    std::size_t o = 0;

    // Well-formed sequences as tabled in the Unicode standard (chapter 3, table 3-7); the second
    // byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    std::size_t i = 0;
    while (i < n) {
        const unsigned b0 = p[i];
        if (b0 < 0x80) {
            dst[o++] = static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        unsigned need = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        std::uint32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1Fu;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0Fu;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07u;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            throw EncodingError(i);
        }
        for (unsigned k = 1; k <= need; ++k) {
            if (i + k >= n)
                throw EncodingError(i + k);
            const unsigned b = p[i + k];
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xBFu))
                throw EncodingError(i + k);
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            dst[o++] = static_cast<char16_t>(0xD800u + (cp >> 10));
            dst[o++] = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
        } else {
            dst[o++] = static_cast<char16_t>(cp);
        }
        i += need + 1;
    }
    out.truncate(static_cast<qsizetype>(o));
    return out;
}

} // namespace ai
