#include "output/speech/speech_synthesis.h"

#include "output/speech/audio_sink.h"
#include "output/speech/speech_engine.h"
#include "output/speech/speech_error.h"
#include "output/speech/voice_runs.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <exception>
#include <mutex>

namespace output {
namespace {

// Length of audio handed to the synthesis callback at a time: short enough that a stop is
// heard at once, long enough to keep callbacks cheap.
constexpr int BufferMilliseconds = 50;

// What one espeak_ng_Synthesize call needs inside the callback (passed as its user data).
struct SynthesisContext {
    AudioSink& sink;
    const std::stop_token& stop;
    QString voice;
    std::exception_ptr error;
};

int onSynthesized(short* wav, int sampleCount, espeak_EVENT* events) {
    if (wav == nullptr || events == nullptr)
        return 0; // end of this text
    auto& context = *static_cast<SynthesisContext*>(events->user_data);
    if (context.stop.stop_requested())
        return 1;
    try {
        if (sampleCount > 0)
            context.sink.write({wav, static_cast<std::size_t>(sampleCount)}, context.voice);
    } catch (...) {
        // Nothing may unwind through the C library; rethrown once it has returned.
        context.error = std::current_exception();
        return 1;
    }
    return context.stop.stop_requested() ? 1 : 0;
}

// The process's one espeak-ng session: the library keeps global state, so it is started once and
// used under mutex(). Synchronous output mode (the old API's AUDIO_OUTPUT_SYNCHRONOUS, see
// speak_lib.h) hands the samples to our callback instead of the library's own audio, so the device,
// memory and WAV outputs all share one path.
class Engine {
public:
    static Engine& instance() {
        // A failed start throws out of the initializer, so the next call tries again.
        static Engine engine;
        return engine;
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() { espeak_ng_Terminate(); }

    std::mutex& mutex() { return mutex_; }
    [[nodiscard]] int sampleRate() const { return sampleRate_; }

    // Returns the language of the voice the engine now uses.
    QString selectVoice(const QString& name) {
        const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(name.toUtf8().constData());
        if (status != ENS_OK)
            throw SpeechError(QStringLiteral("Speech voice \"%1\": %2").arg(name, engineStatusText(status)),
                              status);
        // `languages` is a list of a priority byte followed by a language name; the first one is the voice's.
        const espeak_VOICE* voice = espeak_GetCurrentVoice();
        if (voice == nullptr || voice->languages == nullptr || voice->languages[0] == '\0')
            return name;
        return QString::fromUtf8(voice->languages + 1);
    }

private:
    Engine() {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK)
            throw noEngine(status);
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, BufferMilliseconds, nullptr);
        if (status != ENS_OK) {
            espeak_ng_Terminate();
            throw noEngine(status);
        }
        espeak_SetSynthCallback(onSynthesized);
        sampleRate_ = espeak_ng_GetSampleRate();
    }

    static SpeechError noEngine(espeak_ng_STATUS status) {
        const char* dataPath = nullptr;
        const char* version = espeak_Info(&dataPath);
        return SpeechError(QStringLiteral("No speech engine: %1 (espeak-ng %2, voice data in \"%3\")")
                               .arg(engineStatusText(status), QString::fromUtf8(version),
                                    QString::fromLocal8Bit(dataPath ? dataPath : "")),
                           status);
    }

    std::mutex mutex_;
    int sampleRate_ = 0;
};

SpeechEnd speakRuns(Engine& engine, const std::vector<VoiceRun>& runs, AudioSink& sink,
                    const std::stop_token& stop) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (stop.stop_requested())
            return SpeechEnd::Stopped;
        SynthesisContext context{sink, stop, engine.selectVoice(runs[i].voice), {}};
        const QByteArray utf8 = runs[i].text.toUtf8();
        // A sentence pause only at the very end: a pause between runs would break the sentence.
        const unsigned int flags = espeakCHARS_UTF8 | (i + 1 == runs.size() ? espeakENDPAUSE : 0u);
        const espeak_ng_STATUS status =
            espeak_ng_Synthesize(utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1, 0,
                                 POS_CHARACTER, 0, flags, nullptr, &context);
        if (context.error)
            std::rethrow_exception(context.error);
        if (status == ENS_SPEECH_STOPPED)
            return SpeechEnd::Stopped;
        if (status != ENS_OK)
            throw SpeechError(QStringLiteral("Speech failed: %1").arg(engineStatusText(status)), status);
    }
    return SpeechEnd::Completed;
}

} // namespace

QString engineStatusText(int status) {
    char text[256] = {};
    espeak_ng_GetStatusCodeMessage(static_cast<espeak_ng_STATUS>(status), text, sizeof text);
    return QString::fromLocal8Bit(text);
}

int audioErrorStatus() {
    return ENS_AUDIO_ERROR;
}

int speechSampleRate() {
    return Engine::instance().sampleRate();
}

SpeechEnd synthesize(const QString& text, AudioSink& sink, const std::stop_token& stop) {
    if (isBlankForSpeech(text))
        return SpeechEnd::Completed;
    const std::vector<VoiceRun> runs = splitByScript(text);
    Engine& engine = Engine::instance();
    const std::lock_guard lock(engine.mutex());
    if (stop.stop_requested())
        return SpeechEnd::Stopped;

    sink.open(engine.sampleRate());
    SpeechEnd end = SpeechEnd::Stopped;
    try {
        end = speakRuns(engine, runs, sink, stop);
    } catch (...) {
        try {
            sink.finish(AudioSink::End::Drop);
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
    sink.finish(end == SpeechEnd::Completed ? AudioSink::End::Drain : AudioSink::End::Drop);
    return end;
}

} // namespace output
