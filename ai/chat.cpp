/*
 * Builds the chat-completion request body, posts it and turns the reply into a ChatResult whose
 * kind says what happened. In exchangeChatBody the text flows from postChatBody to readChatReply,
 * which walks the parsed JSON tree through readParsedReply. askChatBody then strips the key from
 * whatever text came back. No state is kept between calls. askChat, askChatBody and readChatReply
 * fold every std::exception into a result, while postChatBody and FetchClinicalNote let transport
 * and decoding errors propagate. displayText and ParseChatReply turn a result into the text the
 * user sees.
 */
#include "ai/chat.h"

#include "ai/key_text.h"

#include "ai/json_tree.h"
#include "ai/wire_text.h"

#include <charconv>

namespace ai {

// The user message's content string is opened at the end of head and closed at the start of tail,
// so whatever goes between them must already be escaped for a JSON string. modelLiteral and
// systemContent are pasted verbatim, quotes included.
ChatBodyFrame chatBodyFrame(std::string_view modelLiteral, std::string_view systemContent) {
    static constexpr std::string_view p1 = R"({  "model": )";
    static constexpr std::string_view p3 = R"(,)";
    static constexpr std::string_view p4 = R"(  "messages": [)";
    static constexpr std::string_view p5 = R"(    {"role": "system", "content":)";
    static constexpr std::string_view p7 = R"( },)";
    static constexpr std::string_view p8 = R"(    {"role": "user", "content": ")";
    static constexpr std::string_view p10 = R"("})";
    static constexpr std::string_view p11 = R"(  ])";
    static constexpr std::string_view p12 = R"(})";

    ChatBodyFrame frame;
    frame.head.append(p1).append(modelLiteral).append(p3).append(p4).append(p5).append(systemContent);
    frame.head.append(p7).append(p8);
    frame.tail.append(p10).append(p11).append(p12);
    return frame;
}

std::string buildChatBody(std::string_view modelLiteral, std::string_view systemContent,
                          std::string_view rowsText) {
    const ChatBodyFrame frame = chatBodyFrame(modelLiteral, systemContent);
    std::string body;
    // This is a capacity guess only: half again the rows text plus 32768 bytes of headroom for the
    // escapes. A low guess costs a reallocation, not correctness.
    body.reserve(frame.head.size() + rowsText.size() * 3 / 2 + 32768 + frame.tail.size());
    body.append(frame.head);
    appendChatEscaped(body, rowsText);
    body.append(frame.tail);
    return body;
}

ChatOutcome postChatBody(const ServiceConfig& config, std::string_view apiKey, std::string_view body,
                         const CancelToken* cancel) {
    // An empty key is refused with a Config error before any connection is made.
    if (apiKey.empty())
        throw TransportError(TransportError::Kind::Config,
                             "No API key is set: put the service key into OPENAI_API_KEY");
    const HeaderList headers{
        {"Authorization", "Bearer " + std::string(apiKey)},
        {"Content-Type", "application/json; charset=utf-8"},
    };
    const HttpReply reply = postRequest(config, "/chat/completions", headers, body, cancel);
    // The status is kept whatever it is, and the body is decoded for every status, so a body that
    // is not UTF-8 throws even on an error reply.
    return ChatOutcome{static_cast<int>(reply.status), DecodeUtf8Body(reply.body)};
}

ChatOutcome FetchClinicalNote(const ServiceConfig& config, std::string_view apiKey,
                              std::string_view modelLiteral, std::string_view systemContent,
                              std::string_view jsonDataString, const CancelToken* cancel) {
    // Sends and decodes only; reading the reply is left to the caller, and errors propagate as in
    // postChatBody.
    return postChatBody(config, apiKey, buildChatBody(modelLiteral, systemContent, jsonDataString), cancel);
}

QString displayText(const ChatResult& result) {
    using Kind = ChatResult::Kind;
    switch (result.kind) {
    case Kind::Answer:
        return result.text;
    case Kind::ServiceError:
        return QStringLiteral("API Error: ") + result.text;
    case Kind::ParseCrash:
        return QStringLiteral("Parsing Crash: ") + result.text;
    case Kind::Fallback:
        return QString::fromLatin1(kChatFallback);
    case Kind::HttpStatus:
        return QStringLiteral("Network Status Warning (") + QString::number(result.httpStatus) +
               QStringLiteral("): ") + result.text;
    case Kind::Failure:
        return QLatin1String(kExecutionFailed) + QLatin1Char('\n') + result.text;
    case Kind::Cancelled:
        return QString::fromLatin1(kCancelled);
    }
    // Reached only for a kind value outside the enumerators.
    return QString::fromLatin1(kChatFallback);
}

namespace {

ChatResult crash(const char* what) {
    return ChatResult{ChatResult::Kind::ParseCrash, QString::fromUtf8(what), 0, {}};
}

// A non-negative whole number member, as the usage member writes its counts.
std::optional<long long> countMember(const json::Node& object, std::string_view name) {
    const json::Node* n = object.member(name);
    if (!n || n->type != json::Node::Type::Number)
        return std::nullopt;
    long long value = 0;
    // from_chars must consume the whole text, so "42" gives 42 while "4.0", "1e3", "-1" or a value
    // beyond long long all give nullopt.
    const auto [end, error] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), value);
    if (error != std::errc() || end != n->text.data() + n->text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<TokenUsage> readUsage(const json::Node& root) {
    const json::Node* usage = root.member("usage");
    if (!usage || usage->type != json::Node::Type::Object)
        return std::nullopt;
    const auto prompt = countMember(*usage, "prompt_tokens");
    const auto completion = countMember(*usage, "completion_tokens");
    // Usage is all or nothing: one missing or malformed count drops both.
    if (!prompt || !completion)
        return std::nullopt;
    return TokenUsage{*prompt, *completion};
}

// The first choice's content, or why the reply has none.
ChatResult readParsedReply(const json::Node& root, QChar decimalSeparator) {
    if (root.type != json::Node::Type::Object)
        return crash("the reply is not a JSON object");
    // The error member is checked first, so a reply carrying both error and choices is a
    // ServiceError.
    if (const json::Node* error = root.member("error")) {
        std::string compact;
        json::writeCompact(*error, compact);
        return ChatResult{ChatResult::Kind::ServiceError, QString::fromUtf8(compact), 0, {}};
    }
    const json::Node* choices = root.member("choices");
    if (!choices)
        return crash("the reply has no \"choices\" member");
    if (choices->type != json::Node::Type::Array)
        return crash("\"choices\" is not an array");
    // An empty choices array is not a crash: the default ChatResult, a Fallback, stands for a
    // reply without content.
    if (choices->children.empty())
        return ChatResult{};
    const json::Node& first = choices->children.front();
    if (first.type != json::Node::Type::Object)
        return crash("the first choice is not an object");
    const json::Node* message = first.member("message");
    if (!message)
        return crash("the first choice has no \"message\" member");
    if (message->type != json::Node::Type::Object)
        return crash("the first choice's \"message\" is not an object");
    const json::Node* content = message->member("content");
    if (!content)
        return crash("the message has no \"content\" member");
    // Content of any JSON type is accepted. valueText gives "null" for null and an empty string
    // for an object or array, which readChatReply then turns into a Fallback.
    return ChatResult{ChatResult::Kind::Answer, json::valueText(*content, decimalSeparator), 0,
                      readUsage(root)};
}

} // namespace

ChatResult readChatReply(const QString& text, QChar decimalSeparator) {
    ChatResult result;
    try {
        json::Node root;
        // A false return (malformed JSON or trailing bytes) leaves result at its default Fallback
        // kind.
        if (json::parse(text, root))
            result = readParsedReply(root, decimalSeparator);
    } catch (const std::exception& e) {
        // The JSON reader's own limits (depth, numbers) end here.
        return crash(e.what());
    }
    if (result.kind != ChatResult::Kind::Answer)
        return result;
    result.text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    result.text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    result.text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    // An answer that is empty after unescaping is reported as a Fallback, and its usage is
    // dropped.
    if (result.text.isEmpty())
        return ChatResult{};
    return result;
}

QString ParseChatReply(const QString& text, QChar decimalSeparator) {
    return displayText(readChatReply(text, decimalSeparator));
}

namespace {

ChatResult exchangeChatBody(const ServiceConfig& config, std::string_view apiKey, std::string_view body,
                            QChar decimalSeparator, const CancelToken* cancel) {
    try {
        const ChatOutcome outcome = postChatBody(config, apiKey, body, cancel);
        // A refused key or an exhausted quota must reach the user with the service's own words,
        // which the reply reader would hide behind its fallback text.
        if (outcome.status != 200)
            return ChatResult{ChatResult::Kind::HttpStatus, outcome.body, outcome.status, {}};
        // Only status 200 reaches here; a 201 or 204, for example, was already returned as
        // HttpStatus.
        return readChatReply(outcome.body, decimalSeparator);
    } catch (const TransportError& e) {
        // The Cancelled check relies on TransportError being caught before std::exception. Any
        // other transport error becomes a Failure with its message.
        if (e.kind() == TransportError::Kind::Cancelled)
            return ChatResult{ChatResult::Kind::Cancelled, QString(), 0, {}};
        return ChatResult{ChatResult::Kind::Failure, QString::fromUtf8(e.what()), 0, {}};
    } catch (const std::exception& e) {
        return ChatResult{ChatResult::Kind::Failure, QString::fromUtf8(e.what()), 0, {}};
    }
}

} // namespace

ChatResult askChatBody(const ServiceConfig& config, std::string_view apiKey, std::string_view body,
                       QChar decimalSeparator, const CancelToken* cancel) {
    // The key is removed from the text of every kind, answers included, using the key exactly as
    // passed.
    ChatResult result = exchangeChatBody(config, apiKey, body, decimalSeparator, cancel);
    // Some services quote the key they refused; everything shown, kept or printed comes from here.
    result.text = withoutKey(result.text, apiKey);
    return result;
}

ChatResult askChat(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                   std::string_view systemContent, std::string_view rowsText, QChar decimalSeparator,
                   const CancelToken* cancel) {
    try {
        // The try also covers buildChatBody, whose exceptions would otherwise escape askChat.
        return askChatBody(config, apiKey, buildChatBody(modelLiteral, systemContent, rowsText),
                           decimalSeparator, cancel);
    } catch (const std::exception& e) {
        return ChatResult{ChatResult::Kind::Failure, QString::fromUtf8(e.what()), 0, {}};
    }
}

} // namespace ai
