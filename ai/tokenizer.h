#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ai {

// The tokenizer's data or pattern could not be loaded (a damaged build), or a text could not be split.
class TokenizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The o200k_base byte-pair encoding of the service's current models: its published merge ranks and
// pre-tokenizer pattern (run by PCRE2), giving the same tokens as tiktoken's encode_ordinary(text),
// the service's own tokenizer.
// Special token names such as "<|endoftext|>" are ordinary text. Bytes that are not well-formed
// UTF-8 are read as a WHATWG decoder reads them: each maximal ill-formed part becomes U+FFFD.
// All members are const and safe to call from any number of threads at once.
class Tokenizer {
public:
    // The one instance, loaded from the ranks compiled into the program on first use (about 0.1 s).
    // Throws TokenizerError when they are damaged.
    [[nodiscard]] static const Tokenizer& o200kBase();

    [[nodiscard]] std::size_t count(std::string_view utf8) const;
    [[nodiscard]] std::vector<std::uint32_t> encode(std::string_view utf8) const;
    // Where the pieces that the pre-tokenizer splits a text into start, in the text as read (ill-formed
    // parts replaced). Plain-ASCII pieces are found without the pattern unless `patternOnly`: the
    // tests hold the two against each other.
    [[nodiscard]] std::vector<std::size_t> pieceStarts(std::string_view utf8, bool patternOnly = false) const;
    // The bytes of the tokens; throws TokenizerError for a token outside the ranks.
    [[nodiscard]] std::string decode(std::span<const std::uint32_t> tokens) const;

    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    ~Tokenizer();

private:
    Tokenizer();
    struct Impl;
    std::unique_ptr<const Impl> d_;
};

// Tokenizer::o200kBase().count(utf8): the number of tokens the text takes in a request.
[[nodiscard]] std::size_t countTokens(std::string_view utf8);

// The first place at or after `from` where the text may be cut so that its tokens are those of the
// two sides, or npos: just past an ASCII digit and before an ASCII character that is not one. Only
// numbers take digits, and nothing the pre-tokenizer decides looks past the end of a number, so no
// piece crosses such a place and the pieces on each side are the same without the other.
[[nodiscard]] std::size_t tokenSeam(std::string_view utf8, std::size_t from);

} // namespace ai
