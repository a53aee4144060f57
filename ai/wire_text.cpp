#include "ai/wire_text.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ai {
namespace {

enum class Flavour { Chat, Json };

// What each byte becomes, packed into a word written whole (little-endian), and how many of its
// bytes count: the byte itself, a two-character escape or \u00XX. CR is decided by what follows it.
struct EscapeTable {
    std::array<std::uint64_t, 256> word{};
    std::array<std::uint8_t, 256> length{};
};

constexpr EscapeTable makeEscapeTable() {
    constexpr char kHex[] = "0123456789ABCDEF";
    EscapeTable t;
    const auto pack = [](std::initializer_list<char> chars) {
        std::uint64_t w = 0;
        int shift = 0;
        for (const char c : chars) {
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << shift;
            shift += 8;
        }
        return w;
    };
    for (unsigned c = 0; c < 256; ++c) {
        t.word[c] = c;
        t.length[c] = 1;
        if (c < 0x20) {
            t.word[c] = pack({'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]});
            t.length[c] = 6;
        }
    }
    t.word['\\'] = pack({'\\', '\\'});
    t.word['"'] = pack({'\\', '"'});
    t.word['\n'] = pack({'\\', 'n'});
    t.word['\t'] = pack({'\\', 't'});
    t.length['\\'] = t.length['"'] = t.length['\n'] = t.length['\t'] = 2;
    return t;
}

constexpr EscapeTable kEscapes = makeEscapeTable();

// One byte that needs work: its word from the table, or for CR the line break it starts (CR LF
// counts as one). Returns how many input bytes it took.
template <Flavour F>
std::size_t escapeOne(char*& o, const unsigned char* in, std::size_t i, std::size_t n) noexcept {
    const unsigned char c = in[i];
    if (c == '\r') {
        o[0] = '\\';
        const bool crlf = i + 1 < n && in[i + 1] == '\n';
        o[1] = crlf || F == Flavour::Json ? 'n' : 'r';
        o += 2;
        return crlf ? 2 : 1;
    }
    std::memcpy(o, &kEscapes.word[c], 8);
    o += kEscapes.length[c];
    return 1;
}

#if defined(__SSE2__)
// Bit i set where byte i of the 16 needs work: a control character, a double quote or a backslash.
inline unsigned specialBytes(__m128i v) noexcept {
    const __m128i controls = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslashes = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(controls, _mm_or_si128(quotes, backslashes))));
}
#endif

// Appends `text` escaped to `out` in one pass. The row set text is tens of megabytes with a double
// quote every few bytes, so sixteen bytes are looked at together and copied whole, and each byte
// that needs work writes its word from the table. Room is made a block at a time for the worst case.
template <Flavour F> void appendEscaped(std::string& out, std::string_view text) {
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kMaxGrowth = 6; // \u00XX for one byte
    constexpr std::size_t kSlack = 32;    // 16-byte stores may run past what they keep
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t used = out.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t blockEnd = std::min(n, i + kBlock);
        if (const std::size_t need = used + (blockEnd - i) * kMaxGrowth + kSlack; need > out.size()) {
            // Capacity grows geometrically, the size only as far as this block may write.
            // Pages reserved but never written cost no memory, so the first guess is generous.
            if (need > out.capacity())
                out.reserve(std::max(out.capacity() + out.capacity() / 2, need + (n - blockEnd) * 3 / 2));
            out.resize(need);
        }
        char* const base = out.data();
        char* o = base + used;
#if defined(__SSE2__)
        // A block of 16 is stored as it is read; the bytes before the first that needs work are
        // right, the rest is written over. Loads stay within the block's 16 bytes plus 15.
        while (i + 32 <= blockEnd) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            unsigned special = specialBytes(v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            if (special == 0) {
                o += 16;
                i += 16;
                continue;
            }
            std::size_t done = 0; // bytes of these 16 written
            bool lineBreak = false;
            do {
                const auto k = static_cast<std::size_t>(__builtin_ctz(special));
                if (k > done) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + done)));
                    o += k - done;
                }
                if (in[i + k] == '\r') { // may take the LF after it, even the next block's first byte
                    i += k;
                    lineBreak = true;
                    break;
                }
                std::memcpy(o, &kEscapes.word[in[i + k]], 8);
                o += kEscapes.length[in[i + k]];
                done = k + 1;
                special &= special - 1;
            } while (special != 0);
            if (lineBreak) {
                i += escapeOne<F>(o, in, i, n);
                continue;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + done)));
            o += 16 - done;
            i += 16;
        }
#endif
        while (i < blockEnd) {
            const unsigned char c = in[i];
            if (c >= 0x20 && c != '"' && c != '\\') {
                *o++ = static_cast<char>(c);
                ++i;
                continue;
            }
            i += escapeOne<F>(o, in, i, n);
        }
        used = static_cast<std::size_t>(o - base);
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

    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            dst[o++] = static_cast<char16_t>(p[i++]);
#if defined(__SSE2__)
            // After one ASCII byte more are likely: sixteen are widened together. Stores stay within
            // the n characters of out, as o never passes i.
            for (; i + 16 <= n; i += 16, o += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (_mm_movemask_epi8(v) != 0)
                    break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 8), _mm_unpackhi_epi8(v, zero));
            }
#endif
            continue;
        }
        const base::Utf8Sequence s =
            base::readUtf8(std::string_view(reinterpret_cast<const char*>(p) + i, n - i));
        if (!s.wellFormed)
            throw EncodingError(i + s.errorAt);
        if (s.codePoint >= 0x10000) {
            const char32_t cp = s.codePoint - 0x10000;
            dst[o++] = static_cast<char16_t>(0xD800u + (cp >> 10));
            dst[o++] = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
        } else {
            dst[o++] = static_cast<char16_t>(s.codePoint);
        }
        i += s.length;
    }
    out.truncate(static_cast<qsizetype>(o));
    return out;
}

} // namespace ai
