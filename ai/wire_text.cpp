#include "wire_text.h"

#include <array>
#include <cstdint>

namespace ai {
namespace {

enum class Flavour { Chat, Json };

// One pass with runs of untouched bytes copied in bulk: the row set text can be tens of megabytes,
// so a copy per replace step would cost several times the text's size.
template <Flavour F> std::string escape(std::string_view in) {
    static constexpr std::array<bool, 256> special = [] {
        std::array<bool, 256> t{};
        t['\\'] = t['"'] = t['\n'] = t['\r'] = true;
        if constexpr (F == Flavour::Json)
            t['\t'] = true;
        return t;
    }();

    std::string out;
    out.reserve(in.size() + in.size() / 16 + 16);
    std::size_t runStart = 0;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (!special[c])
            continue;
        if (c == '\r' && F == Flavour::Chat && (i + 1 >= n || in[i + 1] != '\n'))
            continue; // a lone CR stays in the chat text
        out.append(in.data() + runStart, i - runStart);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            if (i + 1 < n && in[i + 1] == '\n')
                ++i; // CR LF counts as one line break
            out += "\\n";
            break;
        default: // LF
            out += "\\n";
            break;
        }
        runStart = i + 1;
    }
    out.append(in.data() + runStart, n - runStart);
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
