#pragma once

#include <QString>
#include <vector>

namespace output {

// A stretch of text read by one voice: "ar" for Arabic script, "en" for everything else.
struct VoiceRun {
    QString voice;
    QString text;

    friend bool operator==(const VoiceRun&, const VoiceRun&) = default;
};

// Splits `text` into runs by script, so that Arabic is never read with the English voice.
// Digits, spaces and punctuation stay with the run they follow (leading ones with the first run);
// after a line break they go with the next run, so a numbered line is read in its own language.
// The runs cover the text exactly, in order; an empty text gives no runs.
[[nodiscard]] std::vector<VoiceRun> splitByScript(const QString& text);

// True when nothing is left of `text` after trimming characters with codes up to 32 at both ends.
[[nodiscard]] bool isBlankForSpeech(const QString& text);

} // namespace output
