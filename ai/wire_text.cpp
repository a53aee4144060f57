#include "ai/wire_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ai {
namespace {

enum class Flavour { Chat, Json };

// One pass with runs of untouched bytes copied in bulk into a buffer written through a pointer: the
// row set text can be tens of megabytes with a character to escape every few bytes, so a copy per
// replace step, or a checked append per escape, would cost several times the text's size.
template <Flavour F> std::string escape(std::string_view in) {
    static constexpr std::array<bool, 256> special = [] {
        std::array<bool, 256> t{};
        t['\\'] = t['"'] = t['\n'] = t['\r'] = true;
        if constexpr (F == Flavour::Json)
            t['\t'] = true;
        return t;
    }();

    const std::size_t n = in.size();
    std::string out;
    out.resize(n + n / 8 + 16);
    std::size_t used = 0;
    // Grows the buffer so that `more` further bytes fit after `used`.
    auto room = [&out, &used](std::size_t more) {
        if (used + more > out.size())
            out.resize(std::max(out.size() + out.size() / 2, used + more));
        return out.data() + used;
    };
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (!special[c])
            continue;
        if (c == '\r' && F == Flavour::Chat && (i + 1 >= n || in[i + 1] != '\n'))
            continue; // a lone CR stays in the chat text
        const std::size_t run = i - runStart;
        char* o = room(run + 2);
        std::memcpy(o, in.data() + runStart, run);
        o += run;
        o[0] = '\\';
        switch (c) {
        case '\\':
        case '"':
            o[1] = static_cast<char>(c);
            break;
        case '\t':
            o[1] = 't';
            break;
        case '\r':
            if (i + 1 < n && in[i + 1] == '\n')
                ++i; // CR LF counts as one line break
            o[1] = 'n';
            break;
        default: // LF
            o[1] = 'n';
            break;
        }
        used += run + 2;
        runStart = i + 1;
    }
    if (const std::size_t tail = n - runStart; tail > 0) {
        std::memcpy(room(tail), in.data() + runStart, tail);
        used += tail;
    }
    out.resize(used);
    return out;
}

} // namespace

std::string ChatEscape(std::string_view utf8) {
    return escape<Flavour::Chat>(utf8);
}

std::string JsonEscapeText(std::string_view utf8) {
    return escape<Flavour::Json>(utf8);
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
