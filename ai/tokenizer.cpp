#include "ai/tokenizer.h"

#include "base/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

// The ranks are a Qt resource inside the ai library; naming its initialiser links it in only into
// programs that count tokens (Q_INIT_RESOURCE cannot stand inside a namespace).
static void initTokenizerRanks() {
    Q_INIT_RESOURCE(tokenizer_ranks);
}

namespace ai {
namespace {

constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();

// o200k_base's pre-tokenizer, byte for byte as tiktoken 1.0.22 runs it. Its case-blind contractions
// take "'\u017F" (long s folds to s) in PCRE2 as in Rust's regex, which a port spelling out the cases
// ("'s|'S") does not.
constexpr std::string_view kPattern =
    R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+)"
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)?)"
    R"(|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*)"
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)?)"
    R"(|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// --- Characters PCRE2 classes otherwise ---------------------------------------------------------

// The service splits with Rust's regex (through fancy-regex), whose tables in tiktoken 1.0.22
// (regex-syntax 0.8.5) are Unicode 16.0, newer than PCRE2 10.42's 14.0. Its \s is Unicode's
// White_Space; PCRE2's adds U+180E (its \h keeps the Mongolian vowel separator, a format character
// since Unicode 6.3). The pattern asks of a character only whether it is an upper, lower or other
// letter, a mark, a number, a space or none of these; a character that the two class differently is
// shown to PCRE2 as a stand-in of the reference's kind and of the same UTF-8 length, so the pieces'
// offsets hold for the text.
enum Kind : std::uint8_t { Upper, Lower, Letter, Mark, Number, Space, Other };

struct Reclassed {
    char32_t first;
    char32_t last;
    Kind kind;
};

// Every code point whose kind differs, with the reference's kind: each code point classed by the
// reference's own regex (a pattern "x\p{..}" run by tiktoken on "x" and the character) and by PCRE2,
// for each class of the pattern. tests/ai/test_tokenizer.cpp (piecesAsTheReference) holds the pieces
// next to every character against the reference's.
constexpr std::array<Reclassed, 76> kReclassed{{
    {0x897, 0x897, Mark},       {0xCF3, 0xCF3, Mark},       {0xECE, 0xECE, Mark},
    {0x180E, 0x180E, Other},    {0x1C89, 0x1C89, Upper},    {0x1C8A, 0x1C8A, Lower},
    {0xA7CB, 0xA7CC, Upper},    {0xA7CD, 0xA7CD, Lower},    {0xA7DA, 0xA7DA, Upper},
    {0xA7DB, 0xA7DB, Lower},    {0xA7DC, 0xA7DC, Upper},    {0x105C0, 0x105F3, Letter},
    {0x10D40, 0x10D49, Number}, {0x10D4A, 0x10D4F, Letter}, {0x10D50, 0x10D65, Upper},
    {0x10D69, 0x10D6D, Mark},   {0x10D6F, 0x10D6F, Letter}, {0x10D70, 0x10D85, Lower},
    {0x10EC2, 0x10EC4, Letter}, {0x10EFC, 0x10EFF, Mark},   {0x1123F, 0x11240, Letter},
    {0x11241, 0x11241, Mark},   {0x11380, 0x11389, Letter}, {0x1138B, 0x1138B, Letter},
    {0x1138E, 0x1138E, Letter}, {0x11390, 0x113B5, Letter}, {0x113B7, 0x113B7, Letter},
    {0x113B8, 0x113C0, Mark},   {0x113C2, 0x113C2, Mark},   {0x113C5, 0x113C5, Mark},
    {0x113C7, 0x113CA, Mark},   {0x113CC, 0x113D0, Mark},   {0x113D1, 0x113D1, Letter},
    {0x113D2, 0x113D2, Mark},   {0x113D3, 0x113D3, Letter}, {0x113E1, 0x113E2, Mark},
    {0x116D0, 0x116E3, Number}, {0x11BC0, 0x11BE0, Letter}, {0x11BF0, 0x11BF9, Number},
    {0x11F00, 0x11F01, Mark},   {0x11F02, 0x11F02, Letter}, {0x11F03, 0x11F03, Mark},
    {0x11F04, 0x11F10, Letter}, {0x11F12, 0x11F33, Letter}, {0x11F34, 0x11F3A, Mark},
    {0x11F3E, 0x11F42, Mark},   {0x11F50, 0x11F59, Number}, {0x11F5A, 0x11F5A, Mark},
    {0x1342F, 0x1342F, Letter}, {0x13440, 0x13440, Mark},   {0x13441, 0x13446, Letter},
    {0x13447, 0x13455, Mark},   {0x13460, 0x143FA, Letter}, {0x16100, 0x1611D, Letter},
    {0x1611E, 0x1612F, Mark},   {0x16130, 0x16139, Number}, {0x16D40, 0x16D6C, Letter},
    {0x16D70, 0x16D79, Number}, {0x18CFF, 0x18CFF, Letter}, {0x1B132, 0x1B132, Letter},
    {0x1B155, 0x1B155, Letter}, {0x1CCF0, 0x1CCF9, Number}, {0x1D2C0, 0x1D2D3, Number},
    {0x1DF25, 0x1DF2A, Lower},  {0x1E030, 0x1E06D, Letter}, {0x1E08F, 0x1E08F, Mark},
    {0x1E4D0, 0x1E4EB, Letter}, {0x1E4EC, 0x1E4EF, Mark},   {0x1E4F0, 0x1E4F9, Number},
    {0x1E5D0, 0x1E5ED, Letter}, {0x1E5EE, 0x1E5EF, Mark},   {0x1E5F0, 0x1E5F0, Letter},
    {0x1E5F1, 0x1E5FA, Number}, {0x2B739, 0x2B739, Letter}, {0x2EBF0, 0x2EE5D, Letter},
    {0x31350, 0x323AF, Letter},
}};

// Stand-ins of 2, 3 and 4 bytes, by kind, that both class alike (0: no space has 4 bytes).
constexpr std::array<std::array<char32_t, 3>, 7> kStandIn{{
    {0x100, 0x1E00, 0x10400}, // Upper: Ā, Ḁ, Deseret Long I
    {0x101, 0x1E01, 0x10428}, // Lower: ā, ḁ, Deseret long i
    {0x5D0, 0x4E00, 0x20000}, // Letter (Lo, Lm): Hebrew alef, CJK ideographs
    {0x300, 0x900, 0x101FD},  // Mark: combining grave, Devanagari, Phaistos disc stroke
    {0x660, 0x966, 0x104A0},  // Number: Arabic-Indic, Devanagari, Osmanya zero
    {0xA0, 0x2000, 0},        // Space: no-break space, en quad
    {0x80, 0x200B, 0x1F600},  // Other: a C1 control, zero width space, an emoji
}};

std::optional<Kind> reclassed(char32_t c) {
    const auto* it = std::partition_point(kReclassed.begin(), kReclassed.end(),
                                          [c](const Reclassed& r) { return r.last < c; });
    if (it != kReclassed.end() && it->first <= c)
        return it->kind;
    return std::nullopt;
}

void writeUtf8(char32_t c, unsigned char* out, int length) {
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<unsigned char>((length == 2 ? 0xC0 : length == 3 ? 0xE0 : 0xF0) | c);
}

// The well-formed text as PCRE2 must see it, or nullopt when no character needs a stand-in.
std::optional<std::string> withStandIns(std::string_view text) {
    std::optional<std::string> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (i + 8 <= text.size()) { // ASCII eight bytes at a time: no stand-in among them
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = b & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (p[i + static_cast<std::size_t>(k)] & 0x3F);
        if (const std::optional<Kind> kind = reclassed(c)) {
            if (!out)
                out.emplace(text);
            writeUtf8(kStandIn[*kind][static_cast<std::size_t>(length - 2)],
                      reinterpret_cast<unsigned char*>(out->data()) + i, length);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// --- Plain-ASCII pieces without the pattern ------------------------------------------------------

// A row set is mostly ASCII, and calling PCRE2 once per piece of three or four bytes costs more than
// the rest of the count. For a piece that ASCII characters alone decide, the pattern's alternatives
// are followed here by hand; as soon as a character past ASCII could change the piece (a letter, a
// mark, a digit or a space of another script), the pattern decides it.
constexpr std::uint8_t kEnd = 0, kUp = 1, kLow = 2, kDigit = 4, kSpace = 8, kOther = 16, kBeyond = 32;

constexpr std::array<std::uint8_t, 256> kAsciiClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = b >= 0x80                         ? kBeyond
                                         : b >= 'A' && b <= 'Z'            ? kUp
                                         : b >= 'a' && b <= 'z'            ? kLow
                                         : b >= '0' && b <= '9'            ? kDigit
                                         : (b >= 9 && b <= 13) || b == ' ' ? kSpace
                                                                           : kOther;
    return t;
}();

class AsciiPieces {
public:
    static constexpr std::size_t kUndecided = 0;

    explicit AsciiPieces(std::string_view text)
        : s_(reinterpret_cast<const unsigned char*>(text.data()))
        , end_(text.size()) {}

    // The length of the piece at `at`, or kUndecided when the pattern must decide it.
    std::size_t at(std::size_t at) const {
        const std::uint8_t c = cls(at);
        if (c & (kUp | kLow))
            return letters(at, at);
        if (c == kDigit) { // \p{N}{1,3}
            std::size_t i = at + 1;
            while (i < at + 3 && cls(i) == kDigit)
                ++i;
            return i < at + 3 && cls(i) == kBeyond ? kUndecided : i - at;
        }
        if (c == kBeyond || c == kEnd)
            return kUndecided;
        const std::uint8_t next = cls(at + 1);
        const bool prefix = s_[at] != '\r' && s_[at] != '\n'; // [^\r\n\p{L}\p{N}]
        if (prefix && (next & (kUp | kLow)))
            return letters(at, at + 1);
        if (prefix && next == kBeyond)
            return kUndecided;
        if (c == kOther || (s_[at] == ' ' && next == kOther)) // ' ?[^\s\p{L}\p{N}]+[\r\n/]*'
            return otherRun(at, c == kOther ? at : at + 1);
        return spaces(at);
    }

private:
    std::uint8_t cls(std::size_t i) const { return i < end_ ? kAsciiClass[s_[i]] : kEnd; }

    // [prefix][Lu..]*[Ll..]+ or else [prefix][Lu..]+[Ll..]*, each with an optional contraction.
    std::size_t letters(std::size_t at, std::size_t from) const {
        std::size_t i = from;
        while (cls(i) == kUp)
            ++i;
        while (cls(i) == kLow)
            ++i;
        // A contraction may end past ASCII too: "'\u017F" is "'s" to the case-blind pattern.
        if (cls(i) == kBeyond || (i < end_ && s_[i] == '\'' && cls(i + 1) == kBeyond))
            return kUndecided;
        return i + contraction(i) - at;
    }

    // 's 't 're 've 'm 'll 'd, in either case.
    std::size_t contraction(std::size_t i) const {
        if (i + 1 >= end_ || s_[i] != '\'')
            return 0;
        const auto lower = [this](std::size_t k) { return k < end_ ? s_[k] | 0x20 : 0; };
        switch (s_[i + 1] | 0x20) {
        case 's':
        case 't':
        case 'm':
        case 'd':
            return 2;
        case 'r':
        case 'v':
            return lower(i + 2) == 'e' ? 3 : 0;
        case 'l':
            return lower(i + 2) == 'l' ? 3 : 0;
        default:
            return 0;
        }
    }

    std::size_t otherRun(std::size_t at, std::size_t from) const {
        std::size_t i = from;
        while (cls(i) == kOther)
            ++i;
        if (cls(i) == kBeyond)
            return kUndecided;
        while (i < end_ && (s_[i] == '\r' || s_[i] == '\n' || s_[i] == '/'))
            ++i;
        return i - at;
    }

    // \s*[\r\n]+, then \s+(?!\S), then \s+.
    std::size_t spaces(std::size_t at) const {
        std::size_t e = at;
        std::size_t lastBreak = 0;
        bool broken = false;
        for (; cls(e) == kSpace; ++e)
            if (s_[e] == '\r' || s_[e] == '\n') {
                lastBreak = e;
                broken = true;
            }
        if (cls(e) == kBeyond)
            return kUndecided;
        if (broken)
            return lastBreak + 1 - at;
        if (e == end_ || e - at == 1)
            return e - at;
        return e - 1 - at;
    }

    const unsigned char* s_;
    std::size_t end_;
};

struct CodeDeleter {
    void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const noexcept { pcre2_match_data_free(m); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* s) const noexcept { pcre2_jit_stack_free(s); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const noexcept { pcre2_match_context_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;

std::string pcre2Message(int code) {
    std::array<PCRE2_UCHAR, 256> buf{};
    pcre2_get_error_message(code, buf.data(), buf.size());
    return reinterpret_cast<const char*>(buf.data());
}

// --- Ranks -----------------------------------------------------------------------------------

std::uint64_t hashBytes(const unsigned char* p, std::size_t n) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = k ^ n;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * k;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool appendBase64Decoded(std::string& out, std::string_view b64) {
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t i = 0;
    for (; i < b64.size() && b64[i] != '='; ++i) {
        const int v = base64Value(b64[i]);
        if (v < 0)
            return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return b64.find_first_not_of('=', i) == std::string_view::npos;
}

// Token bytes by rank and rank by token bytes: an open-addressing table at most half full whose
// slots hold a hash tag beside the rank, so a probe rarely reads token bytes that do not match.
class Ranks {
public:
    explicit Ranks(std::string_view tiktoken) {
        std::size_t line = 0;
        for (std::size_t at = 0; at < tiktoken.size(); ++line) {
            std::size_t end = tiktoken.find('\n', at);
            if (end == std::string_view::npos)
                end = tiktoken.size();
            const std::string_view text = tiktoken.substr(at, end - at);
            at = end + 1;
            const std::size_t space = text.find(' ');
            const std::size_t before = bytes_.size();
            if (space == std::string_view::npos || text.substr(space + 1) != std::to_string(line) ||
                !appendBase64Decoded(bytes_, text.substr(0, space)) || bytes_.size() == before)
                throw TokenizerError("the o200k_base ranks are damaged at line " + std::to_string(line + 1));
            start_.push_back(static_cast<std::uint32_t>(before));
        }
        start_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        const std::size_t n = start_.size() - 1;

        std::size_t capacity = 1;
        while (capacity < 2 * n)
            capacity <<= 1;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (std::uint32_t r = 0; r < n; ++r) {
            const std::string_view t = token(r);
            const std::uint64_t h = hashBytes(bytes(t), t.size());
            std::size_t i = h & mask_;
            while (slots_[i] != 0)
                i = (i + 1) & mask_;
            slots_[i] = (h & 0xFFFFFFFF00000000ull) | (r + 1u);
        }
        // Merging starts from single bytes, so each must be a token.
        for (unsigned b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            if (find(&c, 1) == kNoRank)
                throw TokenizerError("the o200k_base ranks lack byte " + std::to_string(b));
        }
    }

    [[nodiscard]] std::size_t size() const noexcept { return start_.size() - 1; }
    [[nodiscard]] std::string_view token(std::uint32_t rank) const noexcept {
        return std::string_view(bytes_).substr(start_[rank], start_[rank + 1] - start_[rank]);
    }

    [[nodiscard]] std::uint32_t find(const unsigned char* p, std::size_t n, std::uint64_t h) const noexcept {
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0)
                return kNoRank;
            if ((slot >> 32) == (h >> 32)) {
                const auto r = static_cast<std::uint32_t>(slot) - 1u;
                const std::uint32_t s = start_[r];
                if (start_[r + 1] - s == n && std::memcmp(bytes_.data() + s, p, n) == 0)
                    return r;
            }
        }
    }
    [[nodiscard]] std::uint32_t find(const unsigned char* p, std::size_t n) const noexcept {
        return find(p, n, hashBytes(p, n));
    }

private:
    static const unsigned char* bytes(std::string_view s) noexcept {
        return reinterpret_cast<const unsigned char*>(s.data());
    }

    std::string bytes_;
    std::vector<std::uint32_t> start_; // rank -> offset in bytes_, and the end
    std::vector<std::uint64_t> slots_; // hash's upper half << 32 | rank + 1; 0 is empty
    std::size_t mask_ = 0;
};

// --- Byte-pair merge -------------------------------------------------------------------------

// Merges a piece's bytes as tiktoken does: again and again the adjacent pair whose joined bytes have
// the lowest rank, the leftmost of equals, until no joined pair is a token; onPart(offset, length) is
// called for each final part in order. Short pieces rescan a small array per merge; long ones (a
// run of letters or spaces without a break) use a heap so that the time stays n log n.
constexpr std::size_t kShortPiece = 128;

template <typename OnPart>
void mergeShort(const Ranks& ranks, const unsigned char* p, std::size_t n, OnPart&& onPart) {
    std::array<std::uint32_t, kShortPiece + 1> bound;
    std::array<std::uint32_t, kShortPiece> pair; // rank of parts i and i + 1 joined
    std::size_t parts = n;
    for (std::size_t i = 0; i <= n; ++i)
        bound[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i + 1 < n; ++i)
        pair[i] = ranks.find(p + i, 2);
    const auto joined = [&](std::size_t i) { return ranks.find(p + bound[i], bound[i + 2] - bound[i]); };
    while (parts > 1) {
        std::size_t best = 0;
        for (std::size_t i = 1; i + 1 < parts; ++i)
            if (pair[i] < pair[best])
                best = i;
        if (pair[best] == kNoRank)
            break;
        std::copy(bound.begin() + best + 2, bound.begin() + parts + 1, bound.begin() + best + 1);
        std::copy(pair.begin() + best + 1, pair.begin() + parts - 1, pair.begin() + best);
        --parts;
        if (best + 1 < parts)
            pair[best] = joined(best);
        if (best > 0)
            pair[best - 1] = joined(best - 1);
    }
    for (std::size_t i = 0; i < parts; ++i)
        onPart(bound[i], bound[i + 1] - bound[i]);
}

template <typename OnPart>
void mergeLong(const Ranks& ranks, const unsigned char* p, std::size_t n, OnPart&& onPart) {
    // Parts are named by their first byte; next/prev link the living ones.
    std::vector<std::uint32_t> next(n), prev(n), pair(n, kNoRank);
    std::vector<bool> alive(n, true);
    using Entry = std::uint64_t; // rank << 32 | first byte: the heap's order is the merge order
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    const auto setPair = [&](std::uint32_t s) {
        const std::uint32_t t = next[s];
        const std::uint32_t end = t < n ? next[t] : t;
        pair[s] = t < n ? ranks.find(p + s, end - s) : kNoRank;
        if (pair[s] != kNoRank)
            heap.push(std::uint64_t{pair[s]} << 32 | s);
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        next[i] = i + 1;
        prev[i] = i - 1;
    }
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        setPair(i);
    while (!heap.empty()) {
        const Entry e = heap.top();
        heap.pop();
        const auto s = static_cast<std::uint32_t>(e);
        if (!alive[s] || pair[s] != static_cast<std::uint32_t>(e >> 32))
            continue; // a pair that a merge since has changed
        const std::uint32_t t = next[s];
        alive[t] = false;
        next[s] = next[t];
        if (next[s] < n)
            prev[next[s]] = s;
        setPair(s);
        if (s > 0)
            setPair(prev[s]);
    }
    for (std::uint32_t s = 0; s < n; s = next[s])
        onPart(s, next[s] - s);
}

// Token counts of the multi-token pieces of one text, keyed by their bytes in that text: ledger rows
// repeat names, keys and numbers, so most pieces are merged once per call.
class PieceCache {
public:
    std::uint32_t* find(const unsigned char* p, std::size_t n, std::uint64_t h) {
        if (slots_.empty())
            slots_.resize(kSlots);
        Slot& s = slots_[h & (kSlots - 1)];
        if (s.hash != h || s.length != n || std::memcmp(s.bytes, p, n) != 0)
            s = Slot{h, p, static_cast<std::uint32_t>(n), 0};
        return &s.count;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const unsigned char* bytes = nullptr;
        std::uint32_t length = 0;
        std::uint32_t count = 0; // 0 until merged
    };
    static constexpr std::size_t kSlots = 4096;
    std::vector<Slot> slots_;
};

} // namespace

struct Tokenizer::Impl {
    Ranks ranks;
    Code code;
    bool jit = false;

    Impl(std::string_view tiktoken, std::string_view pattern)
        : ranks(tiktoken) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // UCP: \s and the classes by Unicode, as Rust's regex reads them (but for the stand-ins).
        code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_NO_AUTO_CAPTURE, &error, &offset, nullptr));
        if (!code)
            throw TokenizerError("tokenizer pattern at " + std::to_string(offset) + ": " +
                                 pcre2Message(error));
        // Without JIT (a platform PCRE2 has none for) the interpreter gives the same matches.
        jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    }

    // The text as the pattern reads it: `text` is the reference's text (ill-formed parts replaced),
    // `matched` the same with stand-ins, byte for byte as long.
    struct Prepared {
        std::optional<std::string> replaced;
        std::optional<std::string> standIns;
        std::string_view text;
        std::string_view matched;
    };
    static Prepared prepare(std::string_view utf8) {
        Prepared p;
        p.replaced = base::replaceIllFormedUtf8(utf8);
        p.text = p.replaced ? std::string_view(*p.replaced) : utf8;
        p.standIns = withStandIns(p.text);
        p.matched = p.standIns ? std::string_view(*p.standIns) : p.text;
        return p;
    }

    // Calls onPiece(start, bytes, length) for each piece from `at`, in order, while it returns true.
    // The pieces from a given place depend only on the text from there on (the pattern looks ahead,
    // never behind), which lets a long text be split and scanned from several places at once.
    template <typename OnPiece>
    void scan(const Prepared& prepared, std::size_t at, OnPiece&& onPiece, bool patternOnly = false) const {
        const std::string_view text = prepared.text;
        const AsciiPieces ascii(prepared.matched);
        const MatchData match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        if (!match)
            throw std::bad_alloc();
        // A larger JIT stack, made only when a piece needs more than the default 32 KB.
        JitStack stack;
        MatchContext context;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(prepared.matched.data());
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        while (at < text.size()) {
            if (const std::size_t n = patternOnly ? AsciiPieces::kUndecided : ascii.at(at)) {
                if (!onPiece(at, reinterpret_cast<const unsigned char*>(text.data()) + at, n))
                    return;
                at += n;
                continue;
            }
            // The text was checked once above: PCRE2's own check would rescan the rest at every piece.
            const int rc = jit ? pcre2_jit_match(code.get(), subject, text.size(), at, PCRE2_NO_UTF_CHECK,
                                                 match.get(), context.get())
                               : pcre2_match(code.get(), subject, text.size(), at, PCRE2_NO_UTF_CHECK,
                                             match.get(), nullptr);
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !stack) {
                stack.reset(pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr));
                context.reset(pcre2_match_context_create(nullptr));
                if (!stack || !context)
                    throw std::bad_alloc();
                pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
                continue;
            }
            if (rc == PCRE2_ERROR_NOMATCH)
                break;
            if (rc < 0)
                throw TokenizerError("tokenizer pattern: " + pcre2Message(rc));
            // As tiktoken's find_iter: text the pattern skips is in no piece (this pattern skips none).
            if (ovector[1] == ovector[0]) {
                at = ovector[1] + 1;
                continue;
            }
            if (!onPiece(static_cast<std::size_t>(ovector[0]),
                         reinterpret_cast<const unsigned char*>(text.data()) + ovector[0],
                         static_cast<std::size_t>(ovector[1] - ovector[0])))
                return;
            at = ovector[1];
        }
    }

    // Calls onPiece(bytes, length) for each piece of the text, in order.
    template <typename OnPiece> void split(std::string_view utf8, OnPiece&& onPiece) const {
        const Prepared prepared = prepare(utf8);
        scan(prepared, 0, [&](std::size_t, const unsigned char* p, std::size_t n) {
            onPiece(p, n);
            return true;
        });
    }

    template <typename OnPart> void merge(const unsigned char* p, std::size_t n, OnPart&& onPart) const {
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw TokenizerError("a piece of text longer than 4 GB");
        if (n <= kShortPiece)
            mergeShort(ranks, p, n, onPart);
        else
            mergeLong(ranks, p, n, onPart);
    }
};

Tokenizer::Tokenizer() {
    initTokenizerRanks();
    QFile file(QStringLiteral(":/ai/o200k_base.tiktoken"));
    if (!file.open(QIODevice::ReadOnly))
        throw TokenizerError("the o200k_base ranks are missing from the program");
    const QByteArray data = file.readAll();
    d_ = std::make_unique<const Impl>(
        std::string_view(data.constData(), static_cast<std::size_t>(data.size())), kPattern);
}

Tokenizer::~Tokenizer() = default;

const Tokenizer& Tokenizer::o200kBase() {
    static const Tokenizer instance;
    return instance;
}

namespace {

// Texts at least this long are counted from several places at once.
constexpr std::size_t kParallelFrom = std::size_t{1} << 20;

// Tokens of one piece, through the cache of merges already done.
struct PieceCounter {
    const Ranks& ranks;
    PieceCache cache;

    template <typename Merge> std::size_t operator()(const unsigned char* p, std::size_t n, Merge&& merge) {
        const std::uint64_t h = hashBytes(p, n);
        if (n == 1 || ranks.find(p, n, h) != kNoRank)
            return 1;
        std::uint32_t* cached = cache.find(p, n, h);
        if (*cached == 0)
            merge(p, n, [&](std::size_t, std::size_t) { ++*cached; });
        return *cached;
    }
};

// What one part's scan found: from its first place, the pieces' starts with the tokens before each
// (the first ones only: the scan before it meets one of them within a few pieces), where it ended
// (the first piece start at or past the next part) and its tokens.
struct PartScan {
    std::vector<std::pair<std::size_t, std::size_t>> starts; // (piece start, tokens before it)
    std::size_t end = 0;
    std::size_t tokens = 0;
};

constexpr std::size_t kKeptStarts = 4096;

// A place to start a part at or after `at`: the first byte of a character.
std::size_t characterStart(std::string_view text, std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

} // namespace

std::size_t Tokenizer::count(std::string_view utf8) const {
    const Impl& d = *d_;
    const auto merge = [&d](const unsigned char* p, std::size_t n, auto&& onPart) { d.merge(p, n, onPart); };
    const Impl::Prepared prepared = Impl::prepare(utf8);
    const std::string_view text = prepared.text;
    const std::size_t parts =
        text.size() < kParallelFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (parts == 1) {
        PieceCounter counter{d.ranks, {}};
        std::size_t total = 0;
        d.scan(prepared, 0, [&](std::size_t, const unsigned char* p, std::size_t n) {
            total += counter(p, n, merge);
            return true;
        });
        return total;
    }

    // Each part is scanned from its first place to the first piece that starts in the next part.
    std::vector<std::size_t> from(parts + 1, text.size());
    for (std::size_t k = 0; k < parts; ++k)
        from[k] = characterStart(text, text.size() * k / parts);
    std::vector<PartScan> scans(parts);
    std::vector<std::exception_ptr> errors(parts);
    {
        std::vector<std::jthread> workers;
        for (std::size_t k = 0; k < parts; ++k)
            workers.emplace_back([&, k] {
                try {
                    PieceCounter counter{d.ranks, {}};
                    PartScan& scan = scans[k];
                    scan.end = text.size();
                    d.scan(prepared, from[k], [&](std::size_t start, const unsigned char* p, std::size_t n) {
                        if (start >= from[k + 1]) {
                            scan.end = start;
                            return false;
                        }
                        if (scan.starts.size() < kKeptStarts)
                            scan.starts.emplace_back(start, scan.tokens);
                        scan.tokens += counter(p, n, merge);
                        return true;
                    });
                } catch (...) {
                    errors[k] = std::current_exception();
                }
            });
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);

    // The first part's scan is the true one. From where it ended, the true pieces go on until one
    // starts where the next part's scan had a piece start too; from there the two are the same.
    std::size_t total = scans[0].tokens;
    std::size_t at = scans[0].end;
    PieceCounter counter{d.ranks, {}};
    for (std::size_t k = 1; k < parts && at < text.size(); ++k) {
        const PartScan& scan = scans[k];
        bool joined = false;
        d.scan(prepared, at, [&](std::size_t start, const unsigned char* p, std::size_t n) {
            const auto it = std::lower_bound(scan.starts.begin(), scan.starts.end(), start,
                                             [](const auto& s, std::size_t v) { return s.first < v; });
            if (it != scan.starts.end() && it->first == start) {
                total += scan.tokens - it->second;
                at = scan.end;
                joined = true;
                return false;
            }
            if (start >= from[k + 1]) { // never met within this part: the true scan has done it
                at = start;
                joined = true;
                return false;
            }
            total += counter(p, n, merge);
            return true;
        });
        if (!joined)
            at = text.size();
    }
    return total;
}

std::vector<std::size_t> Tokenizer::pieceStarts(std::string_view utf8, bool patternOnly) const {
    std::vector<std::size_t> starts;
    const Impl::Prepared prepared = Impl::prepare(utf8);
    d_->scan(
        prepared, 0,
        [&](std::size_t start, const unsigned char*, std::size_t) {
            starts.push_back(start);
            return true;
        },
        patternOnly);
    return starts;
}

std::vector<std::uint32_t> Tokenizer::encode(std::string_view utf8) const {
    const Ranks& ranks = d_->ranks;
    std::vector<std::uint32_t> tokens;
    d_->split(utf8, [&](const unsigned char* p, std::size_t n) {
        if (const std::uint32_t whole = ranks.find(p, n); whole != kNoRank) {
            tokens.push_back(whole);
            return;
        }
        d_->merge(p, n,
                  [&](std::size_t at, std::size_t length) { tokens.push_back(ranks.find(p + at, length)); });
    });
    return tokens;
}

std::string Tokenizer::decode(std::span<const std::uint32_t> tokens) const {
    std::string out;
    for (const std::uint32_t t : tokens) {
        if (t >= d_->ranks.size())
            throw TokenizerError("token " + std::to_string(t) + " is not in o200k_base's ranks");
        out += d_->ranks.token(t);
    }
    return out;
}

std::size_t countTokens(std::string_view utf8) {
    return Tokenizer::o200kBase().count(utf8);
}

std::size_t tokenSeam(std::string_view utf8, std::size_t from) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = std::max<std::size_t>(from, 1); i < utf8.size(); ++i)
        if (digit(utf8[i - 1]) && static_cast<unsigned char>(utf8[i]) < 0x80 && !digit(utf8[i]))
            return i;
    return std::string_view::npos;
}

} // namespace ai
