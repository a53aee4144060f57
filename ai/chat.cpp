#include "chat.h"

#include "json_tree.h"
#include "wire_text.h"

namespace ai {

std::string buildChatBody(std::string_view modelLiteral, std::string_view systemContent,
                          std::string_view rowsText) {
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

ChatOutcome FetchClinicalNote(const ServiceConfig& config, std::string_view apiKey,
                              std::string_view modelLiteral, std::string_view systemContent,
                              std::string_view jsonDataString, const CancelToken* cancel) {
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

QString ParseChatReply(const QString& text, QChar decimalSeparator) {
    QString result;
    try {
        json::Node root;
        if (json::parse(text, root)) {
            if (root.type != json::Node::Type::Object)
                throw ReplyError("the reply is not a JSON object");
            if (const json::Node* error = root.member("error")) {
                std::string compact;
                json::writeCompact(*error, compact);
                return QStringLiteral("API Error: ") + QString::fromUtf8(compact);
            }
            const json::Node* choices = root.member("choices");
            if (!choices)
                throw ReplyError("the reply has no \"choices\" member");
            if (choices->type != json::Node::Type::Array)
                throw ReplyError("\"choices\" is not an array");
            if (!choices->children.empty()) {
                const json::Node& first = choices->children.front();
                if (first.type != json::Node::Type::Object)
                    throw ReplyError("the first choice is not an object");
                const json::Node* message = first.member("message");
                if (!message)
                    throw ReplyError("the first choice has no \"message\" member");
                if (message->type != json::Node::Type::Object)
                    throw ReplyError("the first choice's \"message\" is not an object");
                const json::Node* content = message->member("content");
                if (!content)
                    throw ReplyError("the message has no \"content\" member");
                result = json::valueText(*content, decimalSeparator);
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
