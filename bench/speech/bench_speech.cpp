// Read-aloud figures: how fast the engine synthesizes, how long "Play" holds the window, how soon
// the first audio is out and how soon a stop silences a long text. The sound device is stood in for
// by a sink that blocks for as long as its samples would play, as a device does.

#include "output/speech/audio_sink.h"
#include "output/speech/speaker.h"
#include "output/speech/speech_synthesis.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall milliseconds on the steady clock, so changes to the system time do not move the figures.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy to sort and returns the element at index size/2; with the 15 rounds used here
// that is index 7, the eighth of fifteen.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Shared between the sink, which fills it as the speaker writes, and the round's loop, which reads
// it; a fresh Marks per round keeps rounds apart.
struct Marks {
    std::atomic<bool> wrote{false};
    Clock::time_point firstWrite;
    Clock::time_point dropped;
};

// Paces each write by the time its samples take to play: 800 samples at 16000 Hz sleep 800 *
// 1,000,000 / 16000 = 50,000 µs, that is 50 ms.
class DeviceLikeSink : public output::AudioSink {
public:
    explicit DeviceLikeSink(Marks& marks)
        : marks_(marks) {}
    // Until open() gives a rate, rate_ stays 1, so the division in write() never divides by zero.
    void open(int sampleRate) override { rate_ = sampleRate; }
    void write(std::span<const std::int16_t> samples, const QString&) override {
        // exchange() returns the old flag, so only the first write of the round stamps firstWrite.
        if (!marks_.wrote.exchange(true))
            marks_.firstWrite = Clock::now();
        std::this_thread::sleep_for(
            std::chrono::microseconds(samples.size() * 1'000'000 / static_cast<std::size_t>(rate_)));
    }
    // Only a dropped ending is stamped; a played-out ending leaves dropped unset.
    void finish(End end) override {
        if (end == End::Drop)
            marks_.dropped = Clock::now();
    }

private:
    Marks& marks_;
    int rate_ = 1;
};

// Blocks in a nested event loop so the speaker's queued signals can arrive; it returns on finished
// or on failed.
void waitFor(output::Speaker& speaker) {
    QEventLoop loop;
    QObject::connect(&speaker, &output::Speaker::finished, &loop, &QEventLoop::quit);
    QObject::connect(&speaker, &output::Speaker::failed, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString english = QStringLiteral(
        "The trial balance for the period is in order: total debits equal total credits. Sales rose by "
        "12 percent against the previous quarter, while administrative expenses fell to 45,300 dinars.");
    const QString arabic = QStringLiteral(
        "تُظهر بيانات ميزان المراجعة للفترة أن إجمالي المدين يساوي إجمالي الدائن. ارتفعت المبيعات بنسبة 12 "
        "بالمئة مقارنة بالربع السابق، بينما انخفضت المصروفات الإدارية إلى 45,300 دينار.");
    constexpr int Rounds = 15;

    for (const auto& [name, text] : {std::pair{"English", english}, std::pair{"Arabic", arabic}}) {
        std::vector<double> factors;
        double audioSeconds = 0;
        for (int i = 0; i < Rounds; ++i) {
            output::MemorySink sink;
            const auto start = Clock::now();
            (void)output::synthesize(text, sink);
            const double wall = millisecondsSince(start) / 1000.0;
            // Each round makes the same audio, so the last round's length stands for all.
            audioSeconds = double(sink.samples().size()) / sink.sampleRate();
            // Audio seconds over synthesis seconds: 10 s of audio made in 0.05 s gives a factor of
            // 200.
            factors.push_back(audioSeconds / wall);
        }
        std::printf("synthesis, %s answer (%.1f s of audio): %.0fx faster than real time (median of %d)\n",
                    name, audioSeconds, median(factors), Rounds);
    }

    QString longText;
    // Ten copies make the playback long enough that it is still running when stop() is pressed,
    // 300 to 349 ms in.
    for (int i = 0; i < 10; ++i)
        longText += english + u' ';
    std::vector<double> speakCall, firstAudio, stopToSilence, stopToFinished;
    for (int i = 0; i < Rounds; ++i) {
        Marks marks;
        output::Speaker speaker([&marks] { return std::make_unique<DeviceLikeSink>(marks); });
        const auto pressed = Clock::now();
        (void)speaker.speak(longText);
        speakCall.push_back(millisecondsSince(pressed));
        // Polls every 100 µs until the sink's first write, which sets firstWrite.
        while (!marks.wrote.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        firstAudio.push_back(std::chrono::duration<double, std::milli>(marks.firstWrite - pressed).count());
        // Press stop at a different point of the device's 50 ms writes each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + (i * 17) % 50));
        const auto stopPressed = Clock::now();
        speaker.stop();
        waitFor(speaker);
        stopToFinished.push_back(millisecondsSince(stopPressed));
        // dropped is stamped by finish(End::Drop), so this is stop() to the moment output is cut.
        stopToSilence.push_back(
            std::chrono::duration<double, std::milli>(marks.dropped - stopPressed).count());
    }
    std::printf("speak() holds the window thread: %.3f ms (median of %d)\n", median(speakCall), Rounds);
    std::printf("first audio after speak(): %.1f ms (median)\n", median(firstAudio));
    std::printf("stop() to output dropped: %.1f ms; to finished() delivered: %.1f ms (medians)\n",
                median(stopToSilence), median(stopToFinished));
    return 0;
}
