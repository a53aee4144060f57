#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ai {

// Escapes text for a JSON string literal of the chat request: backslash and double quote get a
// backslash, CR LF and LF become backslash n, a lone CR backslash r, a tab backslash t, and every
// other character below U+0020 backslash u00XX (upper-case hexadecimal), so the body is valid JSON
// for a strict parser. Works on UTF-8 bytes; every character it touches is ASCII.
[[nodiscard]] std::string ChatEscape(std::string_view utf8);
// ChatEscape(utf8) appended to out, without a copy of its own.
void appendChatEscaped(std::string& out, std::string_view utf8);

// As ChatEscape, but a lone CR becomes backslash n.
[[nodiscard]] std::string JsonEscapeText(std::string_view utf8);

// A reply body that is not well-formed UTF-8. offset() is the byte where decoding failed.
class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(std::size_t offset);
    [[nodiscard]] std::size_t offset() const noexcept { return offset_; }

private:
    std::size_t offset_;
};

// A reply that is well-formed JSON but not shaped as the exchange expects.
class ReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a reply body strictly: overlong forms, surrogates, code points past U+10FFFF, truncated
// sequences and stray continuation bytes throw EncodingError and no text is returned. An absent or
// empty body gives empty text; a byte order mark is kept as U+FEFF.
[[nodiscard]] QString DecodeUtf8Body(const std::optional<QByteArray>& body);

} // namespace ai
