#include "base/utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {
namespace {

// The offset of the first byte at or after `i` that is not ASCII, or n. Text read here is mostly
// ASCII (row sets, request bodies), so many bytes are looked at together.
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
#else
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & 0x8080808080808080ull) != 0)
            break;
    }
#endif
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

} // namespace

std::size_t wellFormedUtf8Prefix(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // A run of ASCII is skipped whole; within a word of another script, the next character is
        // read straight away.
        if (p[i] < 0x80) {
            i = skipAscii(p, i + 1, n);
            continue;
        }
        // Two-byte characters (Arabic, most other scripts of the ledgers) first, without the rest.
        if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0u) == 0x80u) {
            i += 2;
            continue;
        }
        const Utf8Sequence s = readUtf8(std::string_view(text.data() + i, n - i));
        if (!s.wellFormed)
            return i;
        i += s.length;
    }
    return n;
}

std::optional<std::string> replaceIllFormedUtf8(std::string_view text) {
    std::size_t i = wellFormedUtf8Prefix(text);
    if (i == text.size())
        return std::nullopt;
    std::string out(text.substr(0, i));
    while (i < text.size()) {
        const Utf8Sequence s = readUtf8(std::string_view(text.data() + i, text.size() - i));
        if (s.wellFormed)
            out.append(text.substr(i, s.length));
        else
            out.append("\xEF\xBF\xBD");
        i += s.length;
    }
    return out;
}

} // namespace base
