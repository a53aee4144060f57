#include "chat.h"

#include "wire_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QLocale>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace ai {

std::string buildChatBody(std::string_view modelLiteral, std::string_view systemContent, std::string_view rowsText)
{
    static constexpr std::string_view p1 = R"({  "model": )";
    static constexpr std::string_view p3 = R"(,)";
    static constexpr std::string_view p4 = R"(  "messages": [)";
    static constexpr std::string_view p5 = R"(    {"role": "system", "content":)";
    static constexpr std::string_view p7 = R"( },)";
    static constexpr std::string_view p8 = R"(    {"role": "user", "content": ")";
    static constexpr std::string_view p10 = R"("})";
    static constexpr std::string_view p11 = R"(  ])";
    static constexpr std::string_view p12 = R"(})";

    const std::string rows = ChatEscape(rowsText);
    std::string body;
    body.reserve(p1.size() + modelLiteral.size() + p3.size() + p4.size() + p5.size() + systemContent.size() +
                 p7.size() + p8.size() + rows.size() + p10.size() + p11.size() + p12.size());
    body.append(p1).append(modelLiteral).append(p3).append(p4).append(p5).append(systemContent).append(p7);
    body.append(p8).append(rows).append(p10).append(p11).append(p12);
    return body;
}

ChatOutcome FetchClinicalNote(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                              std::string_view systemContent, std::string_view jsonDataString,
                              const CancelToken* cancel)
{
    if (apiKey.empty())
        throw TransportError(TransportError::Kind::Config,
                             "No API key is set: put the service key into OPENAI_API_KEY");

    const std::string body = buildChatBody(modelLiteral, systemContent, jsonDataString);
    const HeaderList headers{
        {"Authorization", "Bearer " + std::string(apiKey)},
        {"Content-Type", "application/json; charset=utf-8"},
    };
    HttpReply reply = postRequest(config, "/chat/completions", headers, body, cancel);

    ChatOutcome outcome;
    outcome.status = static_cast<int>(reply.status);
    if (reply.status == 200)
        outcome.text = DecodeUtf8Body(reply.body);
    else
        outcome.text = QStringLiteral("Network Status Warning (") + QString::number(reply.status) +
                       QStringLiteral("): ") + DecodeUtf8Body(reply.body);
    return outcome;
}

namespace {

class ReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A small tree of the reply. RapidJSON's own document cannot tell a number kept as its written text
// from a string, and both the number rule and the error text need the number as written.
struct Node {
    enum class Type { Null, False, True, Number, String, Object, Array };
    Type type = Type::Null;
    std::string text;              // a string's unescaped UTF-8, or a number as written
    std::vector<std::string> keys; // an object's member names, in order
    std::vector<Node> children;    // an object's member values or an array's elements, in order

    const Node* member(std::string_view name) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == name)
                return &children[i];
        }
        return nullptr;
    }
};

// Builds the tree from RapidJSON's events. The depth limit keeps the tree's (recursive) destructor
// and writer safe from a hostile reply; the parse itself runs without recursion.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    static constexpr std::size_t kMaxDepth = 1000;

    Node root;
    bool tooDeep = false;

    bool Null() { return add(Node::Type::Null), true; }
    bool Bool(bool b) { return add(b ? Node::Type::True : Node::Type::False), true; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool)
    {
        add(Node::Type::Number).text.assign(s, n);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        add(Node::Type::String).text.assign(s, n);
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        key_.assign(s, n);
        return true;
    }
    bool StartObject() { return open(Node::Type::Object); }
    bool StartArray() { return open(Node::Type::Array); }
    bool EndObject(rapidjson::SizeType) { return open_.pop_back(), true; }
    bool EndArray(rapidjson::SizeType) { return open_.pop_back(), true; }

private:
    Node& add(Node::Type type)
    {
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
    bool open(Node::Type type)
    {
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

// The error member written back compactly: no white space between tokens, strings in double
// quotes with only the double quote escaped, numbers as they were written.
void writeCompact(const Node& v, std::string& out)
{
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

// Long integers (ids, amounts in minor units) keep every digit; anything else is written in the
// shortest form that reads back to the same double.
QString numberText(const std::string& written, QChar decimalSeparator)
{
    if (written.size() >= 12 && written.find_first_of(".eE") == std::string::npos)
        return QString::fromLatin1(written);
    double value = 0;
    const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
    if (ec != std::errc() || end != written.data() + written.size())
        throw ReplyError("the number " + written + " is out of range");
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

} // namespace

QString ParseChatReply(const QString& text, QChar decimalSeparator)
{
    QString result;
    try {
        const QByteArray utf8 = text.toUtf8();
        qsizetype start = 0;
        if (utf8.startsWith("\xEF\xBB\xBF"))
            start = 3;
        rapidjson::MemoryStream stream(utf8.constData() + start, static_cast<size_t>(utf8.size() - start));
        TreeBuilder tree;
        rapidjson::Reader reader;
        constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
        const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, tree);
        // A NUL byte reads as the end of the stream; whatever follows it is trailing junk.
        const bool valid = parsed && stream.Tell() == static_cast<size_t>(utf8.size() - start);
        if (tree.tooDeep)
            throw ReplyError("the reply is nested more than " + std::to_string(TreeBuilder::kMaxDepth) +
                             " levels deep");
        if (valid) {
            const Node& root = tree.root;
            if (root.type != Node::Type::Object)
                throw ReplyError("the reply is not a JSON object");
            if (const Node* error = root.member("error")) {
                std::string compact;
                writeCompact(*error, compact);
                return QStringLiteral("API Error: ") + QString::fromUtf8(compact);
            }
            const Node* choices = root.member("choices");
            if (!choices)
                throw ReplyError("the reply has no \"choices\" member");
            if (choices->type != Node::Type::Array)
                throw ReplyError("\"choices\" is not an array");
            if (!choices->children.empty()) {
                const Node& first = choices->children.front();
                if (first.type != Node::Type::Object)
                    throw ReplyError("the first choice is not an object");
                const Node* message = first.member("message");
                if (!message)
                    throw ReplyError("the first choice has no \"message\" member");
                if (message->type != Node::Type::Object)
                    throw ReplyError("the first choice's \"message\" is not an object");
                const Node* content = message->member("content");
                if (!content)
                    throw ReplyError("the message has no \"content\" member");
                switch (content->type) {
                case Node::Type::String:
                    result = QString::fromUtf8(content->text);
                    break;
                case Node::Type::Null:
                    result = QStringLiteral("null");
                    break;
                case Node::Type::True:
                    result = QStringLiteral("true");
                    break;
                case Node::Type::False:
                    result = QStringLiteral("false");
                    break;
                case Node::Type::Number:
                    result = numberText(content->text, decimalSeparator);
                    break;
                case Node::Type::Object:
                case Node::Type::Array:
                    break;
                }
            }
        }
        result.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
        result.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        result.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    } catch (const std::exception& e) {
        result = QStringLiteral("Parsing Crash: ") + QString::fromUtf8(e.what());
    } catch (...) {
        result = QStringLiteral("Parsing Crash: unexpected failure");
    }
    if (result.isEmpty())
        result = QString::fromLatin1(kChatFallback);
    return result;
}

} // namespace ai
