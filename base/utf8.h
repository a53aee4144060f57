#pragma once

// UTF-8 as the Unicode standard's table of well-formed byte sequences defines it: no overlong form,
// no surrogate, nothing past U+10FFFF. The one validator of the program; the wire text, the token
// counter and the row set serializer all read UTF-8 through it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// One sequence read at the start of some bytes.
struct Utf8Sequence {
    char32_t codePoint = 0; // the character when well-formed, else 0
    // Well-formed: the sequence's bytes (1 to 4). Ill-formed: its maximal ill-formed part (1 to 3),
    // the bytes that one U+FFFD stands for.
    std::uint8_t length = 0;
    // Ill-formed: the first byte that cannot stand where it stands, from the sequence's start: 0 when
    // that byte begins no sequence, else `length` (possibly the end of the bytes).
    std::uint8_t errorAt = 0;
    bool wellFormed = false;
};

// Reads the sequence that begins bytes (not empty). Inline: the decoders call it for every
// character past ASCII.
[[nodiscard]] inline Utf8Sequence readUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned b0 = p[0];
    if (b0 < 0x80)
        return {b0, 1, 0, true};
    unsigned need = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        lo = b0 == 0xE0 ? 0xA0 : lo;
        hi = b0 == 0xED ? 0x9F : hi;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        lo = b0 == 0xF0 ? 0x90 : lo;
        hi = b0 == 0xF4 ? 0x8F : hi;
    } else {
        return {0, 1, 0, false};
    }
    for (unsigned k = 1; k <= need; ++k) {
        if (k >= bytes.size() || p[k] < lo || p[k] > hi)
            return {0, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), false};
        cp = (cp << 6) | (p[k] & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, static_cast<std::uint8_t>(need + 1), 0, true};
}

// The length of the longest well-formed beginning of text: text.size() when all of it is
// well-formed, else the offset at which the first ill-formed sequence begins.
[[nodiscard]] std::size_t wellFormedUtf8Prefix(std::string_view text) noexcept;

[[nodiscard]] inline bool isWellFormedUtf8(std::string_view text) noexcept {
    return wellFormedUtf8Prefix(text) == text.size();
}

// The text with each maximal ill-formed part replaced by U+FFFD, as a WHATWG decoder reads it;
// nullopt when the text is well-formed already (the usual case, without a copy).
[[nodiscard]] std::optional<std::string> replaceIllFormedUtf8(std::string_view text);

} // namespace base
