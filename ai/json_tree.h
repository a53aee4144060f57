#pragma once

// Internal to the ai library: the reply parsers' view of a JSON text.

#include <QChar>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace ai::json {

// A small tree of a reply. RapidJSON's own document cannot tell a number kept as its written text
// from a string, and both the number rule and the error text need the number as written.
struct Node {
    enum class Type { Null, False, True, Number, String, Object, Array };
    Type type = Type::Null;
    std::string text;              // a string's unescaped UTF-8, or a number as written
    std::vector<std::string> keys; // an object's member names, in order
    std::vector<Node> children;    // an object's member values or an array's elements, in order

    // The first member with exactly this name, or null.
    [[nodiscard]] const Node* member(std::string_view name) const;
};

// Parses text (as UTF-8) into root: one leading byte order mark and white space around the value
// are allowed, nothing else. Returns false for text that is not well-formed JSON; throws
// ReplyError for JSON nested too deeply to hold.
[[nodiscard]] bool parse(const QString& text, Node& root);

// Writes a value compactly: no white space between tokens, strings in double quotes with only the
// double quote escaped, numbers as they were written.
void writeCompact(const Node& value, std::string& out);

// A member's value as answer text: a string's characters, null/true/false as words, a number
// written anew with decimalSeparator, an object or array as empty text. Throws ReplyError for a
// number out of range.
[[nodiscard]] QString valueText(const Node& value, QChar decimalSeparator);

} // namespace ai::json
