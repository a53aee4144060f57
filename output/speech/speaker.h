#pragma once

#include "base/reporting_thread.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace output {

class AudioSink;

// Reads texts aloud on a worker thread, so the window stays responsive and can stop the speech.
// Lives on and is used from one thread (the window's); its signals arrive there, queued.
// Every accepted speak() gives started() and then exactly one of finished() or failed().
class Speaker : public QObject {
    Q_OBJECT
public:
    // Makes the output for one text; called on the worker thread.
    using SinkFactory = std::function<std::unique_ptr<AudioSink>()>;

    // Speaks through the system's default audio device.
    explicit Speaker(QObject* parent = nullptr);
    explicit Speaker(SinkFactory makeSink, QObject* parent = nullptr);
    // Stops the speech and waits for the worker: closing the window silences it.
    ~Speaker() override;

    // Starts speaking `text` unchanged and returns at once. Returns false, starting nothing, when the
    // text is blank (only characters with codes up to 32) or a speech is still running.
    bool speak(const QString& text);
    // Asks the running speech to end now; buffered audio is dropped. finished() follows.
    void stop();
    // True from an accepted speak() until its finished() or failed() is delivered.
    [[nodiscard]] bool isSpeaking() const { return worker_.running(); }

signals:
    void started();
    // Spoken to the end, or stopped.
    void finished();
    // Speech could not be produced; "No audio output device: ..." when there is no device.
    void failed(const QString& message);

private:
    SinkFactory makeSink_;
    base::ReportingThread worker_{this};
};

} // namespace output
