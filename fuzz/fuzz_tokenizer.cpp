// Token counting of any bytes a database or a user gives: the tokens must spell the text exactly as
// the WHATWG decoder reads it (decoded here by the standard's own algorithm, not the tokenizer's
// table), the count must be their number, the pieces split without the pattern must be the
// pattern's, and the parts between seams must count as the whole.
#include "ai/tokenizer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The Encoding Standard's UTF-8 decoder, step by step, in replacement mode.
std::string whatwgDecode(std::string_view bytes) {
    std::string out;
    char32_t codePoint = 0;
    int needed = 0, seen = 0;
    unsigned lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (b <= 0x7F) {
                out += static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                codePoint = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                codePoint = b & 0xF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                codePoint = b & 0x7;
            } else {
                out += "\xEF\xBF\xBD";
            }
            continue;
        }
        if (b < lower || b > upper) {
            codePoint = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += "\xEF\xBF\xBD";
            --i; // the byte is read again
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        codePoint = codePoint << 6 | (b & 0x3F);
        if (++seen == needed) {
            appendUtf8(out, codePoint);
            codePoint = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0)
        out += "\xEF\xBF\xBD";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ai::Tokenizer& tokenizer = ai::Tokenizer::o200kBase();
    const std::vector<std::uint32_t> tokens = tokenizer.encode(text);
    const std::string spelled = tokenizer.decode(tokens);
    if (spelled != whatwgDecode(text))
        std::abort();
    if (tokenizer.count(text) != tokens.size() || tokens.size() > spelled.size() ||
        (size > 0) != !tokens.empty())
        std::abort();
    // Plain-ASCII pieces found by hand start where the pattern's would.
    if (tokenizer.pieceStarts(text) != tokenizer.pieceStarts(text, true))
        std::abort();
    // Cut at its seams, the text's parts count as the whole.
    std::size_t sum = 0;
    std::size_t from = 0;
    for (std::size_t at = ai::tokenSeam(text, 0); at != std::string_view::npos;
         at = ai::tokenSeam(text, at + 1)) {
        sum += tokenizer.count(text.substr(from, at - from));
        from = at;
    }
    if (sum + tokenizer.count(text.substr(from)) != tokens.size())
        std::abort();
    return 0;
}
