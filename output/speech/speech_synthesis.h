#pragma once

#include <QString>
#include <stop_token>

namespace output {

class AudioSink;

enum class SpeechEnd { Completed, Stopped };

// Speaks `text` unchanged into `sink`, each script run (splitByScript) with its own voice.
// Runs on the calling thread and returns when the text is spoken or `stop` was requested; callers
// on other threads wait their turn, since the engine is one per process. A blank text opens nothing.
// Throws SpeechError when the engine, a voice or the sink fails; the sink is finished on every path.
[[nodiscard]] SpeechEnd synthesize(const QString& text, AudioSink& sink, const std::stop_token& stop = {});

// Sample rate of the engine's output, starting the engine if needed. Throws SpeechError.
[[nodiscard]] int speechSampleRate();

} // namespace output
