/*
 * Tests the speech output path. splitByScript cuts an answer into runs for the English and Arabic
 * voices, and synthesize feeds each run's samples to an AudioSink. WavFileSink and the listening
 * tool write the same audio to a file, and Speaker runs the same synthesis on a worker thread with
 * started, finished and failed signals. Test sinks derived from MemorySink stand in for a sound
 * device. RecordingSink copies what it saw into a shared Recording before the worker destroys it,
 * can pace its writes to playing time, and releases a semaphore on its first write. FailingSink
 * throws on open or on write.
 */
#include "output/speech/audio_sink.h"
#include "output/speech/speaker.h"
#include "output/speech/speech_error.h"
#include "output/speech/speech_synthesis.h"
#include "output/speech/voice_runs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <thread>

using output::AudioSink;
using output::MemorySink;
using output::SpeechEnd;
using output::VoiceRun;

namespace {

using Runs = std::vector<VoiceRun>;

const QString EnglishAnswer =
    QStringLiteral("The trial balance is in order and net profit rose by 12 percent.");
const QString ArabicAnswer =
    QStringLiteral("ميزان المراجعة متوازن، وارتفع صافي الربح بنسبة 12 بالمئة مقارنة بالشهر السابق.");

// Root-mean-square level of count samples starting at first; an empty range gives 0. A level over
// 300 on the 16-bit scale (peak 32767) is what the tests take as speech rather than silence.
double rms(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// The engine varies its output slightly from one reading to the next (its waveform keeps state
// across texts), so two readings of a text match in length only to a few percent.
bool nearlyTheSameLength(std::size_t a, std::size_t b) {
    // Lengths within 3% of the larger one match: 100000 and 97500 differ by 2500, under the 3000
    // allowed. Two empty outputs do not count as matching.
    const auto larger = double(std::max(a, b));
    return larger > 0 && std::abs(double(a) - double(b)) <= 0.03 * larger;
}

// What a RecordingSink saw, kept after the speaker's worker has destroyed the sink.
struct Recording {
    // Released once, on the sink's first write, so a test can wait until audio is flowing before
    // it stops the speaker.
    QSemaphore firstWrite;
    // Atomic because the factory makes sinks on the speaker's side while the test thread reads the
    // count.
    std::atomic<int> sinksMade{0};
    std::vector<std::int16_t> samples;
    std::vector<MemorySink::VoiceSpan> voices;
    bool finished = false;
    // Defaults until the destructor overwrites them; destroyed tells a test the values were copied
    // from a real sink.
    AudioSink::End end = AudioSink::End::Drop;
    bool destroyed = false;
};

// A memory sink that reports its first samples and, when paced, blocks for as long as the
// samples would take to play, as a sound device does.
class RecordingSink : public MemorySink {
public:
    RecordingSink(std::shared_ptr<Recording> recording, bool paced)
        : recording_(std::move(recording))
        , paced_(paced) {
        ++recording_->sinksMade;
    }

    // Copies the sink's state when the sink is destroyed, so the test can still read it
    // afterwards; the shared_ptr keeps the Recording alive past the sink.
    ~RecordingSink() override {
        recording_->samples = samples();
        recording_->voices = voices();
        recording_->finished = finished();
        recording_->end = end();
        recording_->destroyed = true;
    }

    void write(std::span<const std::int16_t> samples, const QString& voice) override {
        MemorySink::write(samples, voice);
        if (!wrote_) {
            wrote_ = true;
            recording_->firstWrite.release();
        }
        // Sleeps for the samples' playing time in microseconds: 22050 samples at 22050 Hz give
        // 1000000 microseconds, one second. This keeps most of a long text unsynthesised when a
        // stop arrives.
        if (paced_)
            std::this_thread::sleep_for(std::chrono::microseconds(samples.size() * 1'000'000 /
                                                                  static_cast<std::size_t>(sampleRate())));
    }

private:
    std::shared_ptr<Recording> recording_;
    bool paced_;
    bool wrote_ = false;
};

output::Speaker::SinkFactory recordingFactory(const std::shared_ptr<Recording>& recording,
                                              bool paced = false) {
    // Each call makes a new RecordingSink sharing the one Recording, so sinksMade counts the sinks
    // the speaker asked for.
    return [recording, paced] { return std::make_unique<RecordingSink>(recording, paced); };
}

// Fails at the step it is told to, to follow the failure through the engine's callback.
class FailingSink : public MemorySink {
public:
    explicit FailingSink(bool failOpen)
        : failOpen_(failOpen) {}
    void open(int sampleRate) override {
        if (failOpen_)
            throw output::SpeechError(QStringLiteral("open refused"));
        MemorySink::open(sampleRate);
    }
    // Every write throws; writes counts how many the engine tried before the error stopped it.
    void write(std::span<const std::int16_t>, const QString&) override {
        ++writes;
        throw output::SpeechError(QStringLiteral("write refused"));
    }
    int writes = 0;

private:
    bool failOpen_;
};

QStringList voiceNames(const std::vector<MemorySink::VoiceSpan>& spans) {
    QStringList names;
    for (const auto& span : spans)
        names << span.voice;
    return names;
}

QString longText() {
    QString text;
    for (int i = 0; i < 25; ++i)
        text +=
            QStringLiteral("Sentence %1 of a long answer about the stock movements of the month. ").arg(i);
    return text;
}

} // namespace

class TestSpeech : public QObject {
    Q_OBJECT
private slots:
    void splitByScript_data();
    void splitByScript();
    void blankText_data();
    void blankText();
    void synthesizeUsesTheVoiceOfEachScript_data();
    void synthesizeUsesTheVoiceOfEachScript();
    void synthesizeFailuresReachTheCaller_data();
    void synthesizeFailuresReachTheCaller();
    void wavFileHoldsTheSpeech();
    void listeningTool_data();
    void listeningTool();
    void speakerSpeaksToTheEnd();
    void speakerStopsALongTextEarly_data();
    void speakerStopsALongTextEarly();
    void missingDeviceIsReported_data();
    void missingDeviceIsReported();
};

void TestSpeech::splitByScript_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Runs>("expected");

    // Builders for expected runs in the 'en' and 'ar' voices.
    const auto en = [](const char16_t* text) {
        return VoiceRun{QStringLiteral("en"), QString::fromUtf16(text)};
    };
    const auto ar = [](const char16_t* text) {
        return VoiceRun{QStringLiteral("ar"), QString::fromUtf16(text)};
    };

    QTest::newRow("empty") << QString() << Runs{};
    QTest::newRow("english") << QStringLiteral("Net profit: 1,200.50.") << Runs{en(u"Net profit: 1,200.50.")};
    QTest::newRow("arabic with digits")
        << QStringLiteral("بلغ الربح 500 دينار.") << Runs{ar(u"بلغ الربح 500 دينار.")};
    // Text with no letters at all goes to the English voice.
    QTest::newRow("only digits and punctuation")
        << QStringLiteral(" 12,500 - 3 ") << Runs{en(u" 12,500 - 3 ")};
    // Digits and punctuation carry no script of their own and join the run of the letters that
    // follow, here Arabic.
    QTest::newRow("leading digits join the first letters")
        << QStringLiteral("2024: الأرباح") << Runs{ar(u"2024: الأرباح")};
    QTest::newRow("english then arabic")
        << QStringLiteral("Profit is up. الربح مرتفع") << Runs{en(u"Profit is up. "), ar(u"الربح مرتفع")};
    // Each run keeps its trailing space, so the runs joined together equal the input.
    QTest::newRow("english word inside arabic")
        << QStringLiteral("حساب Cash بقيمة 500") << Runs{ar(u"حساب "), en(u"Cash "), ar(u"بقيمة 500")};
    QTest::newRow("arabic punctuation stays with arabic")
        << QStringLiteral("كيف؟ Fine.") << Runs{ar(u"كيف؟ "), en(u"Fine.")};
    QTest::newRow("arabic-indic digits are arabic")
        << QStringLiteral("Total ١٢٣") << Runs{en(u"Total "), ar(u"١٢٣")};
    QTest::newRow("diacritics and tatweel") << QStringLiteral("مُحَمَّد مـــرحبا") << Runs{ar(u"مُحَمَّد مـــرحبا")};
    // The line break stays with 'Cash', and the number '1.' goes with the Arabic after it.
    QTest::newRow("a numbered line goes with its own language")
        << QStringLiteral("Cash\n1. البند الأول") << Runs{en(u"Cash\n"), ar(u"1. البند الأول")};
    QTest::newRow("line breaks within one script do not split")
        << QStringLiteral("Line one\n2. Line two") << Runs{en(u"Line one\n2. Line two")};
    // Cyrillic and Hebrew letters are not Arabic script, so they fall to the English voice.
    QTest::newRow("other scripts use the english voice")
        << QStringLiteral("Привет שלום") << Runs{en(u"Привет שלום")};
    // The emoji is a surrogate pair and stays whole inside the English run.
    QTest::newRow("characters outside the basic plane")
        << QStringLiteral("Hi 😀 مرحبا") << Runs{en(u"Hi 😀 "), ar(u"مرحبا")};
}

void TestSpeech::splitByScript() {
    QFETCH(QString, text);
    QFETCH(Runs, expected);

    const Runs runs = output::splitByScript(text);
    QString joined;
    for (const auto& run : runs)
        joined += run.text;
    QCOMPARE(joined, text); // nothing of the answer is lost or reordered
    QCOMPARE(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QCOMPARE(runs[i].voice, expected[i].voice);
        QCOMPARE(runs[i].text, expected[i].text);
    }
}

void TestSpeech::blankText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces and line breaks") << QStringLiteral("  \r\n\t \n") << true;
    // Characters up to code 32, such as tab, line breaks and 0x01 to 0x1f, count as blank; DEL
    // (0x7f) and the no-break space do not.
    QTest::newRow("control characters") << QStringLiteral("\x01\x1f ") << true;
    QTest::newRow("delete is above code 32") << QStringLiteral("\x7f") << false;
    QTest::newRow("no-break space is text") << QStringLiteral("\u00a0") << false;
    QTest::newRow("one letter") << QStringLiteral("\n a \n") << false;
}

// A blank answer starts nothing: no output is made, no signal, no speech.
void TestSpeech::blankText() {
    QFETCH(QString, text);
    QFETCH(bool, blank);

    QCOMPARE(output::isBlankForSpeech(text), blank);
    if (!blank)
        return;

    MemorySink sink;
    // Blank text completes without opening the sink: its sample rate stays 0 and it is never
    // finished.
    QCOMPARE(output::synthesize(text, sink), SpeechEnd::Completed);
    QCOMPARE(sink.sampleRate(), 0); // never opened
    QVERIFY(!sink.finished());

    auto recording = std::make_shared<Recording>();
    output::Speaker speaker(recordingFactory(recording));
    QSignalSpy started(&speaker, &output::Speaker::started);
    // speak refuses blank text and makes no sink. processEvents lets any queued started signal
    // arrive before it is counted.
    QVERIFY(!speaker.speak(text));
    QVERIFY(!speaker.isSpeaking());
    QCoreApplication::processEvents();
    QCOMPARE(started.count(), 0);
    QCOMPARE(recording->sinksMade.load(), 0);
}

void TestSpeech::synthesizeUsesTheVoiceOfEachScript_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("voices");

    QTest::newRow("english") << EnglishAnswer << QStringList{"en"};
    QTest::newRow("arabic") << ArabicAnswer << QStringList{"ar"};
    QTest::newRow("english then arabic")
        << QStringLiteral("Net profit rose. ارتفع صافي الربح.") << QStringList{"en", "ar"};
    // The English term between Arabic words gives three runs: ar, en, ar.
    QTest::newRow("arabic around an english term")
        << QStringLiteral("رصيد حساب Accounts Receivable هو 500 دينار.") << QStringList{"ar", "en", "ar"};
}

// Audio comes out of the engine in the voice of each run's script, and it is speech, not silence.
void TestSpeech::synthesizeUsesTheVoiceOfEachScript() {
    QFETCH(QString, text);
    QFETCH(QStringList, voices);

    MemorySink sink;
    QCOMPARE(output::synthesize(text, sink), SpeechEnd::Completed);
    QVERIFY(sink.finished());
    // A text that completes ends with Drain, so the output plays what it holds; the stop and
    // failure tests expect Drop instead.
    QCOMPARE(sink.end(), AudioSink::End::Drain);
    QCOMPARE(sink.sampleRate(), output::speechSampleRate());
    QVERIFY(sink.sampleRate() > 0);

    const auto& spans = sink.voices();
    const QStringList used = voiceNames(spans);
    QCOMPARE(used.size(), voices.size());
    for (qsizetype i = 0; i < used.size(); ++i) {
        // The engine names the voice by language and region ("en-gb"); the language is what counts.
        QVERIFY2(used[i] == voices[i] || used[i].startsWith(voices[i] + u'-'), qPrintable(used.join(u',')));
        const auto& span = spans[static_cast<std::size_t>(i)];
        // Each run must last over a quarter second, that is, more than sampleRate / 4 samples.
        QVERIFY2(span.count > static_cast<std::size_t>(sink.sampleRate() / 4),
                 "under a quarter second of audio");
        QVERIFY2(rms(sink.samples(), span.first, span.count) > 300.0, "silent run");
    }
}

void TestSpeech::synthesizeFailuresReachTheCaller_data() {
    QTest::addColumn<bool>("failOpen");
    QTest::addColumn<QString>("message");

    QTest::newRow("open") << true << QStringLiteral("open refused");
    QTest::newRow("write inside the engine's callback") << false << QStringLiteral("write refused");
}

// A sink failure comes back as the sink's own error, also from inside the engine, and the engine
// stays usable for the next text.
void TestSpeech::synthesizeFailuresReachTheCaller() {
    QFETCH(bool, failOpen);
    QFETCH(QString, message);

    FailingSink sink(failOpen);
    try {
        (void)output::synthesize(EnglishAnswer, sink);
        QFAIL("no error raised");
    } catch (const output::SpeechError& e) {
        QCOMPARE(e.message(), message);
    }
    // A failed open leaves no writes. A failed write stops synthesis after the first, so the
    // engine's callback does not keep writing to a failed sink.
    QCOMPARE(sink.writes, failOpen ? 0 : 1);
    QCOMPARE(sink.finished(), !failOpen); // an opened output is always closed
    if (!failOpen)
        QCOMPARE(sink.end(), AudioSink::End::Drop);

    MemorySink next;
    // A new synthesis after the exception must complete, showing the engine was not left mid-text.
    QCOMPARE(output::synthesize(EnglishAnswer, next), SpeechEnd::Completed);
    QVERIFY(!next.samples().empty());
}

// The listening-check file: a valid 16-bit mono WAV holding the spoken answer.
void TestSpeech::wavFileHoldsTheSpeech() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("answer.wav"));

    output::WavFileSink wav(path);
    // The same answer is also synthesised into memory, as a reference rate and length for the
    // file.
    QCOMPARE(output::synthesize(ArabicAnswer, wav), SpeechEnd::Completed);
    MemorySink memory;
    QCOMPARE(output::synthesize(ArabicAnswer, memory), SpeechEnd::Completed);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 44);
    // Readers for little-endian fields at byte offsets of the standard 44-byte RIFF WAV header.
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size counts everything after the first 8 bytes, so it equals the file size minus 8.
    QCOMPARE(u32(4), quint32(bytes.size() - 8));
    QCOMPARE(u16(20), quint16(1)); // PCM
    QCOMPARE(u16(22), quint16(1)); // mono
    QCOMPARE(u32(24), quint32(memory.sampleRate()));
    QCOMPARE(u16(34), quint16(16));
    QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
    // The data chunk size is the file size minus the 44 header bytes. It is also two bytes per
    // 16-bit mono sample, so 10000 samples make 20000 bytes.
    QCOMPARE(u32(40), quint32(bytes.size() - 44));
    QCOMPARE(quint32(wav.sampleCount() * 2), u32(40));
    std::vector<std::int16_t> samples(wav.sampleCount());
    // Decodes the samples that follow the header from little-endian into host order.
    qFromLittleEndian<std::int16_t>(bytes.constData() + 44, static_cast<qsizetype>(samples.size()),
                                    samples.data());
    QVERIFY2(rms(samples, 0, samples.size()) > 300.0, "silent file");
    QVERIFY(nearlyTheSameLength(samples.size(), memory.samples().size()));
}

void TestSpeech::listeningTool_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withoutVoiceData");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    QTest::newRow("arabic answer") << ArabicAnswer << false << 0 << QString();
    QTest::newRow("blank text") << QStringLiteral(" \n\t") << false << 1
                                << QStringLiteral("nothing to speak");
    // For both blank text and a missing speech engine, the tool exits with 1 and a message naming
    // the cause.
    QTest::newRow("no speech engine") << EnglishAnswer << true << 1 << QStringLiteral("No speech engine: ");
}

// zelmora-speak-wav writes the answer through the same path, and says why when it cannot; an
// engine without its voice data is the "no speech engine" case, which a process can meet only once.
void TestSpeech::listeningTool() {
    QFETCH(QString, text);
    QFETCH(bool, withoutVoiceData);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("answer.wav"));
    QProcess tool;
    // Pointing ESPEAK_DATA_PATH at an empty directory affects only the child process, so this
    // test's own engine keeps its voice data.
    if (withoutVoiceData) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ESPEAK_DATA_PATH"), dir.filePath(QStringLiteral("empty")));
        tool.setProcessEnvironment(env);
    }
    // ZELMORA_SPEAK_WAV is a string macro holding the tool's path; the text and the output path
    // are its two arguments.
    tool.start(QStringLiteral(ZELMORA_SPEAK_WAV), {text, wav});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString stderrText = QString::fromUtf8(tool.readAllStandardError());
    if (exitCode != 0) {
        QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
        // A failing run must leave no WAV file behind.
        QVERIFY(!QFile::exists(wav));
        return;
    }
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(44);
    QCOMPARE(head.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 40), quint32(file.size() - 44));
    // 22050 bytes beyond the header are 11025 samples of 16-bit audio.
    QVERIFY(file.size() > 44 + 22050); // over half a second of speech
}

// Speaking off the window thread goes through the same synthesis: same voices, same length,
// and the signals arrive on the owner's thread in order.
void TestSpeech::speakerSpeaksToTheEnd() {
    const QString text = QStringLiteral("Net profit rose. ارتفع صافي الربح.");
    MemorySink direct;
    // A direct synthesis of the same text gives the reference length and voices for the speaker's
    // result.
    QCOMPARE(output::synthesize(text, direct), SpeechEnd::Completed);

    auto recording = std::make_shared<Recording>();
    output::Speaker speaker(recordingFactory(recording));
    QSignalSpy started(&speaker, &output::Speaker::started);
    QSignalSpy finished(&speaker, &output::Speaker::finished);
    QSignalSpy failed(&speaker, &output::Speaker::failed);
    QThread* const ownerThread = QThread::currentThread();
    QThread* finishedOn = nullptr;
    // Records the thread the lambda runs on when finished arrives, with this as the context
    // object.
    connect(&speaker, &output::Speaker::finished, this, [&] { finishedOn = QThread::currentThread(); });

    QVERIFY(speaker.speak(text));
    QVERIFY(speaker.isSpeaking());
    QVERIFY(!speaker.speak(text)); // one text at a time
    QVERIFY(finished.wait(30000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finishedOn, ownerThread);
    QVERIFY(!speaker.isSpeaking());

    // One speak makes exactly one sink, and that sink is already destroyed by the time finished
    // has been received.
    QCOMPARE(recording->sinksMade.load(), 1);
    QVERIFY(recording->destroyed);
    QCOMPARE(recording->end, AudioSink::End::Drain);
    QVERIFY(nearlyTheSameLength(recording->samples.size(), direct.samples().size()));
    QCOMPARE(voiceNames(recording->voices), voiceNames(direct.voices()));

    // A second speak is accepted and makes a second sink, so the speaker can be reused after it
    // finishes.
    QVERIFY(speaker.speak(text)); // ready for the next press
    QVERIFY(finished.wait(30000));
    QCOMPARE(started.count(), 2);
    QCOMPARE(recording->sinksMade.load(), 2);
}

void TestSpeech::speakerStopsALongTextEarly_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("stop") << false;
    QTest::newRow("window closed") << true;
}

// A stop, or closing the window (destroying the speaker), ends a long text at once: the output
// drops what it holds and only the first moments of the text were produced.
void TestSpeech::speakerStopsALongTextEarly() {
    QFETCH(bool, destroy);
    const QString text = longText();
    MemorySink whole;
    QCOMPARE(output::synthesize(text, whole), SpeechEnd::Completed);

    auto recording = std::make_shared<Recording>();
    // The sink is paced, so synthesis runs no faster than playback and a long text is still in
    // progress when it is stopped.
    auto speaker = std::make_unique<output::Speaker>(recordingFactory(recording, true));
    QSignalSpy finished(speaker.get(), &output::Speaker::finished);
    QSignalSpy failed(speaker.get(), &output::Speaker::failed);
    QVERIFY(speaker->speak(text));
    // Waits until audio has reached the sink, so the stop lands in the middle of the text and not
    // before it starts.
    QVERIFY(recording->firstWrite.tryAcquire(1, 30000));

    if (destroy) {
        speaker.reset(); // returns once the worker is gone
    } else {
        speaker->stop();
        QVERIFY(finished.wait(30000));
        QCOMPARE(failed.count(), 0);
        QVERIFY(!speaker->isSpeaking());
    }
    QVERIFY(recording->destroyed);
    QVERIFY(recording->finished);
    QCOMPARE(recording->end, AudioSink::End::Drop);
    QVERIFY(!recording->samples.empty());
    // Fewer than a quarter of the full text's samples shows the stop cut the text short instead of
    // letting it run on.
    QVERIFY2(recording->samples.size() < whole.samples().size() / 4,
             qPrintable(QStringLiteral("%1 of %2 samples produced")
                            .arg(recording->samples.size())
                            .arg(whole.samples().size())));
}

void TestSpeech::missingDeviceIsReported_data() {
    QTest::addColumn<QString>("device");
    QTest::newRow("device that does not exist") << QStringLiteral("zelmora-no-such-device");
    QTest::newRow("default device") << QString();
}

// Without a sound device the speaker reports it in words the user can act on, and stays usable.
void TestSpeech::missingDeviceIsReported() {
    QFETCH(QString, device);

    // Each speak opens the named device through makeDeviceSink; an empty name asks for the default
    // device.
    output::Speaker speaker([device] { return output::makeDeviceSink(device); });
    QSignalSpy started(&speaker, &output::Speaker::started);
    QSignalSpy finished(&speaker, &output::Speaker::finished);
    QSignalSpy failed(&speaker, &output::Speaker::failed);
    QVERIFY(speaker.speak(QStringLiteral("Hello.")));
    // Waits until exactly one of finished or failed has ended the attempt.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() == 1, 30000);
    // With the default device, a machine that has sound finishes normally, so the test is skipped
    // there.
    if (device.isEmpty() && finished.count() == 1)
        QSKIP("this machine has an audio device");

    QCOMPARE(failed.count(), 1);
    // started was still emitted: the failure comes after speaking began.
    QCOMPARE(started.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QLatin1String("No audio output device: ")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("audio device")), qPrintable(message)); // the engine's words
    QVERIFY(!speaker.isSpeaking());
    // After a failure the speaker accepts a new text, which here fails the same way.
    QVERIFY(speaker.speak(QStringLiteral("Hello."))); // the program goes on
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 2, 30000);
}

QTEST_GUILESS_MAIN(TestSpeech)
#include "test_speech.moc"
