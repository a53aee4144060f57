// zelmora-speak-wav TEXT OUT.wav: speaks TEXT ("-" reads UTF-8 from standard input) into a WAV
// file through the same path the "Play" button uses, for listening checks.

#include "output/speech/audio_sink.h"
#include "output/speech/speech_error.h"
#include "output/speech/speech_synthesis.h"
#include "output/speech/voice_runs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit code 2 for wrong usage, 1 for a read, blank-text or speech failure, 0 on success.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zelmora-speak-wav TEXT|- OUT.wav\n");
        return 2;
    }
    QString text = args.at(1);
    if (text == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read standard input\n");
            return 1;
        }
        text = QString::fromUtf8(in.readAll());
    }
    // Checked here because synthesize returns on blank text without opening the sink, which would
    // leave no file written.
    if (output::isBlankForSpeech(text)) {
        std::fprintf(stderr, "nothing to speak: the text is blank\n");
        return 1;
    }
    try {
        output::WavFileSink sink(args.at(2));
        (void)output::synthesize(text, sink);
        // The count comes from the sink, so it is what reached the file; speechSampleRate reuses
        // the engine that synthesize has already started.
        std::printf("%zu samples at %d Hz\n", sink.sampleCount(), output::speechSampleRate());
    } catch (const output::SpeechError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
