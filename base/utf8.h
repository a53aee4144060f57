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

// One sequence read at the start of some bytes. The sizes are whole words, not bytes: packed into one
// word they cost the decoding loops unpacking at every character.
struct Utf8Sequence {
    char32_t codePoint = 0; // the character when well-formed, else 0
    // Well-formed: the sequence's bytes (1 to 4). Ill-formed: its maximal ill-formed part (1 to 3),
    // the bytes that one U+FFFD stands for.
    unsigned length = 0;
    // Ill-formed: the first byte that cannot stand where it stands, from the sequence's start: 0 when
    // that byte begins no sequence, else `length` (possibly the end of the bytes).
    unsigned errorAt = 0;
    bool wellFormed = false;
};

// Reads the sequence that begins bytes (not empty). Inline: the decoders call it for every
// character past ASCII.
[[nodiscard]] inline Utf8Sequence readUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const char32_t b0 = p[0];
    const auto continues = [&](std::size_t k) { return k < n && (p[k] & 0xC0u) == 0x80u; };
    const auto cutAt = [](unsigned k) { return Utf8Sequence{0, k, k, false}; };
    if (b0 < 0x80)
        return {b0, 1, 0, true};
    if (b0 < 0xC2 || b0 > 0xF4)
        return {0, 1, 0, false};
    if (b0 < 0xE0) {
        if (!continues(1))
            return cutAt(1);
        return {(b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu), 2, 0, true};
    }
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 2 || p[1] < lo || p[1] > hi)
        return cutAt(1);
    if (!continues(2))
        return cutAt(2);
    if (b0 < 0xF0)
        return {(b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), 3, 0, true};
    if (!continues(3))
        return cutAt(3);
    return {(b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu), 4, 0, true};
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
