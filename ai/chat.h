#pragma once

#include "ai/transport.h"

#include <QChar>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ai {

// The chat-completion request body, byte for byte: modelLiteral and systemContent are placed as
// they stand (each already a JSON string with its quotes), rowsText goes through ChatEscape.
[[nodiscard]] std::string buildChatBody(std::string_view modelLiteral, std::string_view systemContent,
                                        std::string_view rowsText);

// What buildChatBody puts before and after the escaped rows text.
struct ChatBodyFrame {
    std::string head;
    std::string tail;
};
[[nodiscard]] ChatBodyFrame chatBodyFrame(std::string_view modelLiteral, std::string_view systemContent);

struct ChatOutcome {
    int status = 0; // HTTP status
    QString body;   // the reply body decoded from UTF-8, whatever the status
};

// POSTs the chat request to config.baseUrl + "/chat/completions" with the bearer key as given.
// Throws TransportError (an empty key is refused before connecting) and EncodingError for a reply
// body that is not UTF-8. Blocks the calling thread; cancel may be triggered from another one.
[[nodiscard]] ChatOutcome FetchClinicalNote(const ServiceConfig& config, std::string_view apiKey,
                                            std::string_view modelLiteral, std::string_view systemContent,
                                            std::string_view jsonDataString,
                                            const CancelToken* cancel = nullptr);

// The tokens the service says a request and its answer took (the reply's "usage" member).
struct TokenUsage {
    long long promptTokens = 0;
    long long completionTokens = 0;
};

// What one chat exchange came to: its kind, and the text that goes with that kind.
struct ChatResult {
    enum class Kind {
        Answer,       // text: the first choice's content
        ServiceError, // text: the reply's error member as compact JSON
        ParseCrash,   // text: what was wrong with the reply
        Fallback,     // the reply held no content; no text
        HttpStatus,   // httpStatus and text: a status other than 200 and the service's body
        Failure,      // text: why the exchange failed (transport, encoding)
        Cancelled,    // stopped on request; no text
    };
    Kind kind = Kind::Fallback;
    QString text;
    int httpStatus = 0;
    std::optional<TokenUsage> usage; // when the reply carried one
};

// The text the answer box shows for a result: the answer itself, or "API Error: ",
// "Parsing Crash: ", the fallback text, "Network Status Warning (", "API Execution Failed:" or
// "Cancelled." with the result's text.
[[nodiscard]] QString displayText(const ChatResult& result);

// The result a chat-completion reply body stands for. Numbers are written with decimalSeparator.
// Never throws.
[[nodiscard]] ChatResult readChatReply(const QString& text, QChar decimalSeparator);

// displayText(readChatReply(text, decimalSeparator)).
[[nodiscard]] QString ParseChatReply(const QString& text, QChar decimalSeparator);

// POSTs a body built by buildChatBody, as FetchClinicalNote does.
[[nodiscard]] ChatOutcome postChatBody(const ServiceConfig& config, std::string_view apiKey,
                                       std::string_view body, const CancelToken* cancel = nullptr);

// The exchange of a body built by buildChatBody, its failures included, as a result. Never throws.
[[nodiscard]] ChatResult askChatBody(const ServiceConfig& config, std::string_view apiKey,
                                     std::string_view body, QChar decimalSeparator,
                                     const CancelToken* cancel = nullptr);

// The whole exchange, its failures included, as a result. Never throws.
[[nodiscard]] ChatResult askChat(const ServiceConfig& config, std::string_view apiKey,
                                 std::string_view modelLiteral, std::string_view systemContent,
                                 std::string_view rowsText, QChar decimalSeparator,
                                 const CancelToken* cancel = nullptr);

inline constexpr char kChatFallback[] =
    "Fallback: Connection succeeded but JSON data path structure was invalid.";
inline constexpr char kExecutionFailed[] = "API Execution Failed:";

} // namespace ai
