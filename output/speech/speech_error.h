#pragma once

#include <QString>
#include <stdexcept>

namespace output {

// Failure of the speech layer: the engine cannot start, a voice is missing, the audio output
// cannot be opened or written. `code` is the engine's or the audio library's native code (0 when none).
class SpeechError : public std::runtime_error {
public:
    explicit SpeechError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString())
        , message_(message)
        , code_(code) {}

    [[nodiscard]] const QString& message() const noexcept { return message_; }
    [[nodiscard]] int code() const noexcept { return code_; }

private:
    QString message_;
    int code_;
};

} // namespace output
