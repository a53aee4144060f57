#pragma once

#include "transport.h"

#include <QChar>
#include <QString>

#include <string>
#include <string_view>

namespace ai {

// The chat-completion request body, byte for byte: modelLiteral and systemContent are placed as
// they stand (each already a JSON string with its quotes), rowsText goes through ChatEscape.
[[nodiscard]] std::string buildChatBody(std::string_view modelLiteral, std::string_view systemContent,
                                        std::string_view rowsText);

struct ChatOutcome {
    int status = 0; // HTTP status; 200 means text is the decoded reply body
    QString text;   // for any other status: "Network Status Warning (<status>): " and the decoded body
};

// POSTs the chat request to config.baseUrl + "/chat/completions" with the bearer key as given.
// Throws TransportError (an empty key is refused before connecting) and EncodingError for a reply
// body that is not UTF-8. Blocks the calling thread; cancel may be triggered from another one.
[[nodiscard]] ChatOutcome FetchClinicalNote(const ServiceConfig& config, std::string_view apiKey,
                                            std::string_view modelLiteral, std::string_view systemContent,
                                            std::string_view jsonDataString,
                                            const CancelToken* cancel = nullptr);

// Text for the answer box from a chat-completion reply: the first choice's content, "API Error: "
// with the error member, "Parsing Crash: " with what was wrong, or the fallback text. Numbers are
// written with decimalSeparator. Never throws.
[[nodiscard]] QString ParseChatReply(const QString& text, QChar decimalSeparator);

inline constexpr char kChatFallback[] =
    "Fallback: Connection succeeded but JSON data path structure was invalid.";

} // namespace ai
