/*
 * Parses reply text into a tree of Nodes and reads values back out of it. parse feeds RapidJSON's
 * iterative reader into TreeBuilder, which appends each value to the innermost open container and
 * keeps numbers as their written text. member, valueText and writeCompact then walk the finished
 * tree. Objects keep keys and children as parallel vectors, while arrays use children only.
 * Numbers are converted only when valueText asks, so range errors surface then rather than during
 * parse.
 */
#include "ai/json_tree.h"

#include "ai/wire_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QByteArray>
#include <QLocale>

#include <charconv>

namespace ai::json {
namespace {

// Builds the tree from RapidJSON's events. The depth limit keeps the tree's (recursive) destructor
// and writer safe from a hostile reply; the parse itself runs without recursion.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    // Up to 1000 containers may be open at once; opening the 1001st sets tooDeep and returns
    // false, which aborts the parse.
    static constexpr std::size_t kMaxDepth = 1000;

    Node root;
    bool tooDeep = false;

    bool Null() { return add(Node::Type::Null), true; }
    bool Bool(bool b) { return add(b ? Node::Type::True : Node::Type::False), true; }
    // Because of kParseNumbersAsStringsFlag, numbers arrive here as their raw characters, so no
    // precision is lost before numberText.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        add(Node::Type::Number).text.assign(s, n);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        add(Node::Type::String).text.assign(s, n);
        return true;
    }
    // The key waits in key_ until add attaches the next value to an object.
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        key_.assign(s, n);
        return true;
    }
    bool StartObject() { return open(Node::Type::Object); }
    bool StartArray() { return open(Node::Type::Array); }
    bool EndObject(rapidjson::SizeType) { return open_.pop_back(), true; }
    bool EndArray(rapidjson::SizeType) { return open_.pop_back(), true; }

private:
    Node& add(Node::Type type) {
        if (open_.empty()) {
            root.type = type;
            return root;
        }
        // Only the innermost open container grows, so the pointers to the outer ones stay valid.
        Node* parent = open_.back();
        if (parent->type == Node::Type::Object)
            parent->keys.push_back(std::move(key_));
        parent->children.emplace_back();
        parent->children.back().type = type;
        return parent->children.back();
    }
    bool open(Node::Type type) {
        if (open_.size() >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        open_.push_back(&add(type));
        return true;
    }

    std::vector<Node*> open_;
    std::string key_;
};

// Long integers (ids, amounts in minor units) keep every digit; anything else is written in the
// shortest form that reads back to the same double.
QString numberText(const std::string& written, QChar decimalSeparator) {
    // Twelve or more characters with no fraction or exponent are kept verbatim, so
    // "123456789012345678" stays as is. "42" or "0.5" go through double, and with ',' as separator
    // "0.5" becomes "0,5".
    if (written.size() >= 12 && written.find_first_of(".eE") == std::string::npos)
        return QString::fromLatin1(written);
    double value = 0;
    const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
    // A value beyond double's range, such as "1e400", fails from_chars and throws.
    if (ec != std::errc() || end != written.data() + written.size())
        throw ReplyError("the number " + written + " is out of range");
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

} // namespace

const Node* Node::member(std::string_view name) const {
    // Linear scan; with duplicate keys the first one wins.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == name)
            return &children[i];
    }
    return nullptr;
}

bool parse(const QString& text, Node& root) {
    const QByteArray utf8 = text.toUtf8();
    qsizetype start = 0;
    if (utf8.startsWith("\xEF\xBB\xBF"))
        start = 3;
    const auto size = static_cast<size_t>(utf8.size() - start);
    rapidjson::MemoryStream stream(utf8.constData() + start, size);
    TreeBuilder tree;
    rapidjson::Reader reader;
    // Numbers stay as written; the iterative parser keeps a deeply nested text off the stack.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, tree);
    // Checked before the parse result, since the depth abort also makes the parse fail and would
    // otherwise read as plain bad syntax.
    if (tree.tooDeep)
        throw ReplyError("the reply is nested more than " + std::to_string(TreeBuilder::kMaxDepth) +
                         " levels deep");
    // A NUL byte reads as the end of the stream; whatever follows it is trailing junk.
    if (!parsed || stream.Tell() != size)
        return false;
    // root is written only on success, so a failed parse leaves the caller's node untouched.
    root = std::move(tree.root);
    return true;
}

void writeCompact(const Node& v, std::string& out) {
    // Copies each string's bytes as stored, with a backslash before each double quote.
    auto writeString = [&out](const std::string& s) {
        out += '"';
        for (const char c : s) {
            if (c == '"')
                out += '\\';
            out += c;
        }
        out += '"';
    };
    switch (v.type) {
    case Node::Type::Null:
        out += "null";
        break;
    case Node::Type::False:
        out += "false";
        break;
    case Node::Type::True:
        out += "true";
        break;
    case Node::Type::Number:
        out += v.text;
        break;
    case Node::Type::String:
        writeString(v.text);
        break;
    case Node::Type::Object:
        out += '{';
        for (std::size_t i = 0; i < v.children.size(); ++i) {
            if (i)
                out += ',';
            writeString(v.keys[i]);
            out += ':';
            writeCompact(v.children[i], out);
        }
        out += '}';
        break;
    case Node::Type::Array:
        out += '[';
        for (std::size_t i = 0; i < v.children.size(); ++i) {
            if (i)
                out += ',';
            writeCompact(v.children[i], out);
        }
        out += ']';
        break;
    }
}

QString valueText(const Node& value, QChar decimalSeparator) {
    switch (value.type) {
    case Node::Type::String:
        return QString::fromUtf8(value.text);
    case Node::Type::Null:
        return QStringLiteral("null");
    case Node::Type::True:
        return QStringLiteral("true");
    case Node::Type::False:
        return QStringLiteral("false");
    case Node::Type::Number:
        return numberText(value.text, decimalSeparator);
    case Node::Type::Object:
    case Node::Type::Array:
        break;
    }
    // Objects and arrays have no text of their own and give an empty string.
    return {};
}

} // namespace ai::json
