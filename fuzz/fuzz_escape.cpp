// ChatEscape and JsonEscapeText: the escaped text, put between double quotes, must read back as a
// JSON string to the original with its line ends made LF (CR LF for both, a lone CR too for
// JsonEscapeText). Checked by a small JSON string reader that tolerates raw control characters
// (ChatEscape leaves tabs and lone CRs raw on purpose) and, where the text has no raw control
// character left, by Qt's strict JSON parser as well.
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

// The text between the quotes of a JSON string literal, unescaped; nullopt when the literal ends
// early or carries an escape JSON does not know.
std::optional<std::string> readJsonString(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"')
            return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i]) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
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
        default:
            return std::nullopt; // \u is never written by either escaping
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

bool hasRawControl(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

void check(std::string_view original, const std::string& escaped, bool loneCrToo) {
    const std::optional<std::string> back = readJsonString(escaped);
    if (!back || *back != lineEndsToLf(original, loneCrToo))
        std::abort();
    // Qt's parser is strict: only text without raw controls and with valid UTF-8 is a fair test.
    const QByteArray utf8(original.data(), static_cast<qsizetype>(original.size()));
    if (hasRawControl(escaped) || QString::fromUtf8(utf8).toUtf8() != utf8)
        return;
    const QByteArray doc = "[\"" + QByteArray::fromStdString(escaped) + "\"]";
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(doc, &error);
    if (error.error != QJsonParseError::NoError ||
        parsed.array().at(0).toString().toStdString() != lineEndsToLf(original, loneCrToo))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, ai::ChatEscape(text), false);
    check(text, ai::JsonEscapeText(text), true);
    return 0;
}
