// ChatEscape and JsonEscapeText: the escaped text, put between double quotes, must be a JSON string
// that a strict parser accepts and reads back to the original with its line ends made LF (CR LF
// for both, a lone CR too for JsonEscapeText). Qt's parser is the strict one for well-formed UTF-8;
// other bytes are checked by a small reader of JSON's string grammar that refuses raw controls.
#include "ai/wire_text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The text of a JSON string literal's inside, unescaped; nullopt where JSON's grammar refuses it
// (a raw control character, an unescaped quote, an unknown escape). \u is read for ASCII only, the
// only range the escapings write it for.
std::optional<std::string> readJsonString(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i]) {
        case '"':
        case '\\':
        case '/':
            out.push_back(s[i]);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            if (i + 4 >= s.size() || s[i + 1] != '0' || s[i + 2] != '0')
                return std::nullopt;
            const int hi = hexValue(s[i + 3]);
            const int lo = hexValue(s[i + 4]);
            if (hi < 0 || lo < 0 || hi > 7)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string lineEndsToLf(std::string_view s, bool loneCrToo) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue; // the LF that follows stands for both
        out.push_back(s[i] == '\r' && loneCrToo ? '\n' : s[i]);
    }
    return out;
}

void check(std::string_view original, const std::string& escaped, bool loneCrToo) {
    const std::string expected = lineEndsToLf(original, loneCrToo);
    const std::optional<std::string> back = readJsonString(escaped);
    if (!back || *back != expected)
        std::abort();
    const QByteArray utf8(original.data(), static_cast<qsizetype>(original.size()));
    if (QString::fromUtf8(utf8).toUtf8() != utf8)
        return;
    QJsonParseError error{};
    const QJsonDocument parsed =
        QJsonDocument::fromJson("[\"" + QByteArray::fromStdString(escaped) + "\"]", &error);
    if (error.error != QJsonParseError::NoError || parsed.array().at(0).toString().toStdString() != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, ai::ChatEscape(text), false);
    check(text, ai::JsonEscapeText(text), true);
    return 0;
}
