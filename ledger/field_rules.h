#pragma once

// Private to the ledger library: the field rules of the row set text, which rule a column follows and
// how each of its values is written (numbers, dates, texts, pictures, the locale's separators).
// The parts that callers use (Separators, appendFixed2, appendText, StreamToBase64) are published by
// serializer.h and defined with these.

#include "base/decimal.h"
#include "base/utf8.h"
#include "ledger/codepage.h"
#include "ledger/field_value.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QString>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace ledger::detail {

enum class Rule { UpdateAt, Date, LargeObject, Number, Text };

// The rule a column follows, by its lower-case name and its kind.
[[nodiscard]] Rule ruleFor(const QString& lowerName, const Column& c);
// The member's key as written before each value: "\"name\":".
[[nodiscard]] std::string keyFor(const QString& lowerName);
// Only A-Z lowered, whatever the locale.
[[nodiscard]] QString lowerAscii(const QString& s);

void appendUtf8(std::string& out, QChar c);
[[nodiscard]] std::string utf8Of(QChar c);
// value with at least width digits, zeros in front, after a minus for a negative value.
void appendDigits(std::string& out, int value, int width);
// yyyy-MM-dd.
void appendDate(std::string& out, const QDate& d);

// appendFixed2 with the decimal separator already in UTF-8.
base::Int128 appendFixed2(std::string& out, double value, std::string_view decimal);

// The text rule on a QString, without the quotes.
void appendTextValue(std::string& out, QString text);
// Whether a large object holds a picture the window shows: only the start of a JPEG stream is checked,
// SOI followed by a marker.
[[nodiscard]] bool hasJpegHeader(const QByteArray& b);

// Inline, as the row writer calls one of these two for every text cell.

// The text rule on UTF-8 bytes without going through QString, for bytes that QString would give back
// unchanged: well-formed UTF-8 that does not begin with a byte order mark, which QString::fromUtf8
// drops. False, and nothing written, for any other bytes.
[[nodiscard]] inline bool appendUtf8Text(std::string& out, const char* text, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return false;
    bool blank = true;
    std::size_t i = 0;
    for (; i < n && b[i] < 0x80; ++i)
        blank = blank && b[i] <= 0x20;
    if (i < n) {
        blank = false;
        if (!base::isWellFormedUtf8(std::string_view(text + i, n - i)))
            return false;
    }
    if (blank) {
        out.push_back(' ');
        return true;
    }
    const std::size_t start = out.size();
    out.append(text, n);
    for (char* q = out.data() + start;
         (q = static_cast<char*>(
              std::memchr(q, '"', out.size() - static_cast<std::size_t>(q - out.data())))) != nullptr;)
        *q++ = ' ';
    return true;
}

// The text rule on code page bytes through the code page's own UTF-8 table. False, and nothing
// written, when a byte stands for half a surrogate pair, which QString would join with its neighbour.
[[nodiscard]] inline bool appendCodePageText(std::string& out, const CodePage& page, const char* text,
                                             std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    bool blank = true;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = page.character(b[i]);
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        blank = blank && c <= 32;
    }
    if (blank) {
        out.push_back(' ');
        return true;
    }
    const std::size_t start = out.size();
    out.resize(start + 3 * n + 1); // each character whole in its 4-byte word
    char* o = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        if (page.character(b[i]) == u'"') {
            *o++ = ' ';
            continue;
        }
        std::memcpy(o, page.utf8(b[i]), 4);
        o += page.utf8Length(b[i]);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

} // namespace ledger::detail
