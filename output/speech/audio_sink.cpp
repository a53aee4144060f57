/*
 * Implements the in-memory and WAV-file audio sinks. MemorySink appends each written block to one
 * sample vector and groups consecutive blocks of the same voice into spans that index into it.
 * WavFileSink writes a 44-byte placeholder header at open and appends little-endian 16-bit samples
 * on each write. At finish it seeks back and rewrites the header with the real sizes, so open must
 * come before write and finish.
 */
#include "output/speech/audio_sink.h"

#include "output/speech/speech_error.h"

#include <QFile>
#include <QtEndian>

#include <array>

namespace output {

void MemorySink::open(int sampleRate) {
    sampleRate_ = sampleRate;
}

void MemorySink::write(std::span<const std::int16_t> samples, const QString& voice) {
    // Skipping empty blocks keeps any span from having a count of zero.
    if (samples.empty())
        return;
    // A new span starts only when the voice changes: writes of 100 samples "en", 50 "en" and 30
    // "ar" give spans {en,0,150} and {ar,150,30}.
    if (voices_.empty() || voices_.back().voice != voice)
        voices_.push_back({voice, samples_.size(), 0});
    voices_.back().count += samples.size();
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

void MemorySink::finish(End end) {
    finished_ = true;
    end_ = end;
}

struct WavFileSink::File {
    QFile file;
};

namespace {

constexpr qint64 WavHeaderSize = 44;

template <typename T> void putLittleEndian(std::array<char, WavHeaderSize>& header, std::size_t at, T value) {
    qToLittleEndian(value, header.data() + at);
}

std::array<char, WavHeaderSize> wavHeader(int sampleRate, std::size_t sampleCount) {
    std::array<char, WavHeaderSize> header{};
    // Two bytes per mono sample: 16000 samples give 32000 data bytes, and the RIFF size at offset
    // 4 is that plus the 36 header bytes after it.
    const auto dataBytes = static_cast<quint32>(sampleCount * sizeof(std::int16_t));
    const auto rate = static_cast<quint32>(sampleRate);
    std::copy_n("RIFF", 4, header.begin());
    putLittleEndian<quint32>(header, 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    putLittleEndian<quint32>(header, 16, 16); // size of the fmt chunk
    putLittleEndian<quint16>(header, 20, 1);  // PCM
    putLittleEndian<quint16>(header, 22, 1);  // mono
    putLittleEndian<quint32>(header, 24, rate);
    putLittleEndian<quint32>(header, 28, rate * 2); // bytes per second
    putLittleEndian<quint16>(header, 32, 2);        // bytes per frame
    putLittleEndian<quint16>(header, 34, 16);       // bits per sample
    std::copy_n("data", 4, header.begin() + 36);
    putLittleEndian<quint32>(header, 40, dataBytes);
    return header;
}

} // namespace

WavFileSink::WavFileSink(QString path)
    : path_(std::move(path)) {}

WavFileSink::~WavFileSink() = default;

void WavFileSink::open(int sampleRate) {
    file_ = std::make_unique<File>();
    file_->file.setFileName(path_);
    if (!file_->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SpeechError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->file.errorString()));
    sampleRate_ = sampleRate;
    sampleCount_ = 0;
    // Sizes are unknown until the end; finish() rewrites the header.
    const auto header = wavHeader(sampleRate_, 0);
    if (file_->file.write(header.data(), WavHeaderSize) != WavHeaderSize)
        throw SpeechError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->file.errorString()));
}

void WavFileSink::write(std::span<const std::int16_t> samples, const QString&) {
    std::vector<std::int16_t> little(samples.size());
    // WAV data is little-endian, so samples are converted into a copy whatever the host byte
    // order.
    qToLittleEndian<std::int16_t>(samples.data(), static_cast<qsizetype>(samples.size()), little.data());
    const qint64 bytes = static_cast<qint64>(little.size()) * qint64{sizeof(std::int16_t)};
    if (file_->file.write(reinterpret_cast<const char*>(little.data()), bytes) != bytes)
        throw SpeechError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->file.errorString()));
    sampleCount_ += samples.size();
}

void WavFileSink::finish(End) {
    // A stopped text still leaves a valid file holding what was spoken.
    const auto header = wavHeader(sampleRate_, sampleCount_);
    // The file is closed even when the header rewrite or flush fails, and the failure is reported
    // after that.
    const bool ok = file_->file.seek(0) && file_->file.write(header.data(), WavHeaderSize) == WavHeaderSize &&
                    file_->file.flush();
    file_->file.close();
    if (!ok)
        throw SpeechError(QStringLiteral("Cannot write \"%1\"").arg(path_));
}

} // namespace output
