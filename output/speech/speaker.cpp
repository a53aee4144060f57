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

Speaker::~Speaker() {
    // Joined here rather than by the member's destructor so the worker never outlives the object
    // it reports to; its last queued report is discarded with the object.
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

bool Speaker::speak(const QString& text) {
    if (speaking_ || isBlankForSpeech(text))
        return false;
    if (worker_.joinable())
        worker_.join(); // a finished run whose report was delivered; returns at once
    speaking_ = true;
    // Posted before the worker exists, so it always arrives before the worker's own report.
    QMetaObject::invokeMethod(this, &Speaker::started, Qt::QueuedConnection);
    worker_ = std::jthread([this, text, makeSink = makeSink_](const std::stop_token& stop) {
        QString error;
        bool failed = false;
        try {
            const std::unique_ptr<AudioSink> sink = makeSink();
            if (!sink)
                throw SpeechError(QStringLiteral("No audio output device"));
            (void)synthesize(text, *sink, stop);
        } catch (const SpeechError& e) {
            failed = true;
            error = e.message();
        } catch (const std::exception& e) {
            failed = true;
            error = QStringLiteral("Speech failed: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            failed = true;
            error = QStringLiteral("Speech failed");
        }
        QMetaObject::invokeMethod(
            this, [this, error, failed] { onWorkerEnded(error, failed); }, Qt::QueuedConnection);
    });
    return true;
}

void Speaker::stop() {
    worker_.request_stop();
}

void Speaker::onWorkerEnded(const QString& error, bool isFailure) {
    if (worker_.joinable())
        worker_.join(); // the worker's last act was posting this report
    speaking_ = false;
    if (isFailure)
        emit failed(error);
    else
        emit finished();
}

} // namespace output
