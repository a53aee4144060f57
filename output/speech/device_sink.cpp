/*
 * Provides the sound-device sink behind makeDeviceSink, a wrapper over a libpcaudio audio object.
 * open creates the object and opens it for mono S16LE at the given rate, and write passes each
 * block straight through. finish drains or flushes according to the end kind, then closes the
 * object. The open_ flag records whether the object still needs closing, so a sink destroyed
 * without finish closes it in the destructor before the deleter destroys it.
 */
#include "output/speech/audio_sink.h"

#include "output/speech/speech_engine.h"
#include "output/speech/speech_error.h"

#include <pcaudiolib/audio.h>

namespace output {
namespace {

struct AudioObjectDeleter {
    void operator()(audio_object* object) const noexcept { audio_object_destroy(object); }
};
using AudioObject = std::unique_ptr<audio_object, AudioObjectDeleter>;

// Plays through libpcaudio, which picks PulseAudio, ALSA or OSS. Writes block until the device
// has room, so the synthesis runs at the pace of playback and a stop is noticed within one buffer.
class DeviceSink final : public AudioSink {
public:
    explicit DeviceSink(QString device)
        : device_(std::move(device)) {}

    ~DeviceSink() override {
        if (open_)
            audio_object_close(object_.get());
    }

    void open(int sampleRate) override {
        const QByteArray device = device_.toUtf8();
        // An empty device name is passed as null so the library picks its default output.
        object_.reset(create_audio_device_object(device_.isEmpty() ? nullptr : device.constData(), "Nuvexa",
                                                 "Read-aloud"));
        if (!object_)
            throw SpeechError(
                QStringLiteral("No audio output device: %1").arg(engineStatusText(audioErrorStatus())),
                audioErrorStatus());
        const int error = audio_object_open(object_.get(), AUDIO_OBJECT_FORMAT_S16LE,
                                            static_cast<std::uint32_t>(sampleRate), 1);
        if (error != 0)
            throw SpeechError(QStringLiteral("No audio output device: %1 (%2)")
                                  .arg(engineStatusText(audioErrorStatus()), backendText(error)),
                              error);
        open_ = true;
    }

    void write(std::span<const std::int16_t> samples, const QString&) override {
        const int error = audio_object_write(object_.get(), samples.data(), samples.size_bytes());
        if (error != 0)
            throw SpeechError(QStringLiteral("Audio output failed: %1").arg(backendText(error)), error);
    }

    void finish(End end) override {
        // Drain plays out what is buffered after a completed text; Drop flushes it so a stop is
        // silent at once.
        if (end == End::Drain)
            audio_object_drain(object_.get());
        else
            audio_object_flush(object_.get());
        audio_object_close(object_.get());
        open_ = false;
    }

private:
    QString backendText(int error) const {
        const char* text = audio_object_strerror(object_.get(), error);
        return text ? QString::fromLocal8Bit(text) : QStringLiteral("error %1").arg(error);
    }

    QString device_;
    AudioObject object_;
    bool open_ = false;
};

} // namespace

std::unique_ptr<AudioSink> makeDeviceSink(const QString& device) {
    return std::make_unique<DeviceSink>(device);
}

} // namespace output
