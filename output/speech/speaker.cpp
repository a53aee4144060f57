/*
 * Reads one text at a time through synthesize on a ReportingThread worker, with a fresh sink from
 * the factory for each text. speak posts started() and hands the worker a job; the callable that
 * job returns emits finished() or failed(). stop only requests the worker's stop token, which
 * synthesis checks between buffers.
 */
#include "output/speech/speaker.h"

#include "output/speech/audio_sink.h"
#include "output/speech/speech_error.h"
#include "output/speech/speech_synthesis.h"
#include "output/speech/voice_runs.h"

namespace output {

Speaker::Speaker(QObject* parent)
    : Speaker([] { return makeDeviceSink(); }, parent) {}

Speaker::Speaker(SinkFactory makeSink, QObject* parent)
    : QObject(parent)
    , makeSink_(std::move(makeSink)) {}

Speaker::~Speaker() = default;

bool Speaker::speak(const QString& text) {
    if (worker_.running() || isBlankForSpeech(text))
        return false;
    // Posted before the worker exists, so it always arrives before the worker's own report.
    QMetaObject::invokeMethod(this, &Speaker::started, Qt::QueuedConnection);
    return worker_.start(
        [this, text, makeSink = makeSink_](const std::stop_token& stop) -> base::ReportingThread::Report {
            QString error;
            try {
                // Made on the worker thread so opening a device never blocks the window; a null
                // sink is reported as a missing device.
                const std::unique_ptr<AudioSink> sink = makeSink();
                if (!sink)
                    throw SpeechError(QStringLiteral("No audio output device"));
                (void)synthesize(text, *sink, stop);
                return [this] { emit finished(); };
            } catch (const SpeechError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QStringLiteral("Speech failed: %1").arg(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                error = QStringLiteral("Speech failed");
            }
            return [this, error] { emit failed(error); };
        });
}

void Speaker::stop() {
    worker_.requestStop();
}

} // namespace output
