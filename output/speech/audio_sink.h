#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace output {

// Where synthesized speech goes: the sound device, memory or a WAV file. One sink serves one
// text; all calls come from the synthesis thread, in the order open, write..., finish.
class AudioSink {
public:
    enum class End {
        Drain, // the text was spoken to the end: play out what is buffered
        Drop   // stopped or failed: discard what is buffered at once
    };

    AudioSink() = default;
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;
    virtual ~AudioSink() = default;

    // Mono, signed 16-bit samples at `sampleRate`. Throws SpeechError when the output cannot be opened.
    virtual void open(int sampleRate) = 0;
    // `voice` is the language of the engine voice that produced the samples ("ar", "en-gb").
    // May block for about the length of the samples, as a device does. Throws SpeechError.
    virtual void write(std::span<const std::int16_t> samples, const QString& voice) = 0;
    // Called once after a successful open, also when synthesis stopped or failed.
    virtual void finish(End end) = 0;
};

// The system's audio output through libpcaudio (PulseAudio, ALSA or OSS). An empty `device` is the
// default device. open() throws a SpeechError whose message begins "No audio output device" when
// there is none.
[[nodiscard]] std::unique_ptr<AudioSink> makeDeviceSink(const QString& device = {});

// Keeps every sample in memory with the voice that produced it.
class MemorySink : public AudioSink {
public:
    // Consecutive samples of one voice.
    struct VoiceSpan {
        QString voice;
        std::size_t first = 0;
        std::size_t count = 0;
    };

    void open(int sampleRate) override;
    void write(std::span<const std::int16_t> samples, const QString& voice) override;
    void finish(End end) override;

    [[nodiscard]] int sampleRate() const { return sampleRate_; }
    [[nodiscard]] const std::vector<std::int16_t>& samples() const { return samples_; }
    [[nodiscard]] const std::vector<VoiceSpan>& voices() const { return voices_; }
    // Unset until finish() was called.
    [[nodiscard]] bool finished() const { return finished_; }
    [[nodiscard]] End end() const { return end_; }

private:
    int sampleRate_ = 0;
    std::vector<std::int16_t> samples_;
    std::vector<VoiceSpan> voices_;
    bool finished_ = false;
    End end_ = End::Drop;
};

// Writes a 16-bit mono PCM WAV file; the header is completed in finish().
class WavFileSink : public AudioSink {
public:
    explicit WavFileSink(QString path);
    ~WavFileSink() override;

    void open(int sampleRate) override;
    void write(std::span<const std::int16_t> samples, const QString& voice) override;
    void finish(End end) override;

    [[nodiscard]] std::size_t sampleCount() const { return sampleCount_; }

private:
    struct File;
    QString path_;
    std::unique_ptr<File> file_;
    int sampleRate_ = 0;
    std::size_t sampleCount_ = 0;
};

} // namespace output
