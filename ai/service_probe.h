#pragma once

#include "ai/transport.h"

#include <QString>

#include <string_view>

namespace ai {

// What one look at the service's list of models found, for the settings' service test.
struct ServiceProbe {
    enum class Outcome {
        Models,     // HTTP 200: models is the length of the reply's "data" array (0 without one)
        HttpStatus, // any other status: status, statusText and message
        NoAnswer,   // no HTTP reply: failure and message say why
    };
    Outcome outcome = Outcome::NoAnswer;
    qsizetype models = 0;
    long status = 0;
    QString statusText; // the reason phrase ("Unauthorized"); empty over HTTP/2
    // HttpStatus: the reply's error.message, empty without one. NoAnswer: the transport error's text.
    // Wherever the service quoted the key, it reads "(the key)".
    QString message;
    TransportError::Kind failure = TransportError::Kind::Other; // NoAnswer: Cancelled after a cancel
};

// One GET of config.baseUrl + "/models" with key as the bearer token. Blocks the calling thread (any
// thread but the window's); cancel ends it within about a second as NoAnswer of kind Cancelled.
// Throws nothing but std::bad_alloc.
[[nodiscard]] ServiceProbe probeService(const ServiceConfig& config, std::string_view key,
                                        const CancelToken* cancel = nullptr);

} // namespace ai
