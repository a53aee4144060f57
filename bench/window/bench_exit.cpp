// How long the program takes to end after Exit, in each state a user leaves the window in: just
// opened, after an ask, while an ask waits for the service, after a print preview, after and during
// read-aloud, and after the window sat idle. Each run is a process of its own in a fresh home, as a new
// user starts the program: the window the program shows, built and torn down in the order of its
// main(); a local HTTPS server stands in for the service. The time counted is from the Exit click to
// the end of the process as its parent sees it.
//
//   bench_exit [--idle SECONDS] [--repeat N] [--states
//   fresh,ask,asking,preview,speak,speaking,idle,used-idle]
//
// The idle states wait SECONDS (default 5) with the event loop running; the reported figure is the one
// a user meets after ten minutes with --idle 600. Read-aloud plays through the PulseAudio server that
// PULSE_SERVER names, if any, else into ALSA's null device (made in the fresh home), there being no
// sound card here. Runs offscreen unless DISPLAY is set (Xvfb; dbus-run-session gives it a session bus).
#include "app/ask/settings.h"
#include "app/window/answer_preview.h"
#include "app/window/p_llm.h"
#include "output/report/ui/preview_dialog.h"
#include "output/speech/speaker.h"
#include "tests/support/test_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line on standard output per moment of the child's ending; the parent reads them.
void stamp(const char* what) {
    std::printf("%s %lld\n", what, nowNs());
    std::fflush(stdout);
}

const QString kLongAnswer = QStringLiteral(
    "Revenue for the period rose by 12.4% to 1,284,500.00 while the cost of goods sold grew more slowly. "
    "صافي الربح ارتفع إلى 312,400.00 مقارنة بالفترة السابقة. ");

// --- the child: the program's window, driven to one state and closed ---

class Driver : public QObject {
public:
    Driver(app::Tf_llm& window, const QString& state, int idleSeconds)
        : window_(window)
        , state_(state)
        , idleMs_(idleSeconds * 1000) {
        window_.setErrorReport([](const QString& text) {
            std::fprintf(stderr, "window error: %s\n", qPrintable(text));
            stamp("error");
        });
        QTimer::singleShot(500, this, [this] { begin(); });
    }

private:
    void begin() {
        if (state_ == QLatin1String("fresh"))
            return closeAfter(0);
        if (state_ == QLatin1String("idle"))
            return closeAfter(idleMs_);
        if (state_ == QLatin1String("ask") || state_ == QLatin1String("used-idle"))
            return ask([this] { state_ == QLatin1String("ask") ? closeAfter(200) : preview(); });
        if (state_ == QLatin1String("asking")) {
            window_.Button1->click();
            return closeAfter(1000); // the service never answers
        }
        if (state_ == QLatin1String("preview"))
            return preview();
        if (state_ == QLatin1String("speak") || state_ == QLatin1String("speaking"))
            return speak();
        std::fprintf(stderr, "unknown state %s\n", qPrintable(state_));
        std::exit(2);
    }

    template <class Then> void ask(Then then) {
        window_.Button1->click();
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, then] {
            if (window_.askRunning())
                return;
            poll->deleteLater();
            then();
        });
        poll->start(10);
    }

    void preview() {
        if (window_.memo1->toPlainText().isEmpty())
            window_.memoSetText(kLongAnswer.repeated(20));
        connect(
            window_.frxReport1, &app::AnswerReport::previewReady, this,
            [](output::PreviewDialog* dialog) { QTimer::singleShot(500, dialog, &QDialog::reject); },
            Qt::SingleShotConnection);
        // Returns once the preview is closed, as the command does.
        QTimer::singleShot(0, this, [this] {
            window_.RzBitBtn3->click();
            if (state_ == QLatin1String("used-idle"))
                speak();
            else
                closeAfter(200);
        });
    }

    void speak() {
        const bool during = state_ == QLatin1String("speaking");
        window_.memoSetText(kLongAnswer.repeated(during ? 200 : 2));
        connect(
            window_.speaker, &output::Speaker::started, this,
            [this, during] {
                if (during)
                    closeAfter(500);
            },
            Qt::SingleShotConnection);
        connect(
            window_.speaker, &output::Speaker::finished, this,
            [this, during] {
                if (!during)
                    closeAfter(state_ == QLatin1String("used-idle") ? idleMs_ : 200);
            },
            Qt::SingleShotConnection);
        connect(window_.speaker, &output::Speaker::failed, this, [](const QString& message) {
            std::fprintf(stderr, "read-aloud failed: %s\n", qPrintable(message));
            std::exit(3);
        });
        window_.RzBitBtn1->click();
    }

    void closeAfter(int ms) {
        QTimer::singleShot(ms, this, [this] {
            stamp("closing");
            window_.RzBitBtn2->click(); // Exit
        });
    }

    app::Tf_llm& window_;
    QString state_;
    int idleMs_;
};

int runChild(int argc, char** argv, const QString& state, int idleSeconds, const QString& settingsDir) {
    int status = 0;
    {
        QApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Zelmora AI"));
        QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
        {
            app::Tf_llm window(app::Settings::load(), settingsDir);
            window.showMaximized();
            Driver driver(window, state, idleSeconds);
            status = QApplication::exec();
            stamp("event-loop-left");
        }
        stamp("window-destroyed");
    }
    stamp("application-destroyed");
    return status; // then the libraries' own ending, up to the end of the process
}

// --- the parent: one process per run, timed from Exit to its end ---

struct Times {
    double total = 0; // Exit to the end of the process, ms
    std::map<std::string, double> steps;
};

bool runOnce(const QString& self, const QString& state, int idleSeconds, testsupport::TestServer& server,
             Times& times) {
    QTemporaryDir home;
    const QString settingsDir = home.filePath(QStringLiteral("program"));
    QDir().mkpath(settingsDir);
    QFile::copy(QStringLiteral(ZELMORA_SOURCE_DIR "/app/report/result.fr3"),
                settingsDir + QStringLiteral("/result.fr3"));
    QFile asound(home.filePath(QStringLiteral(".asoundrc")));
    if (asound.open(QIODevice::WriteOnly))
        asound.write("pcm.!default { type null }\n");
    asound.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "OPENAI_API_KEY", "OPENAI_BASE_URL", "SSL_CERT_FILE"})
        env.remove(QString::fromLatin1(name));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("OPENAI_BASE_URL"), QString::fromStdString(server.baseUrl()));
    env.insert(QStringLiteral("SSL_CERT_FILE"), QString::fromStdString(server.caFile()));
    // A new user with no key in the environment: the window asks the keyring. The states that ask
    // need one.
    if (state.contains(QLatin1String("ask")) || state == QLatin1String("used-idle"))
        env.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-bench-not-a-real-key"));

    server.setDefaultReply(state == QLatin1String("asking")
                               ? testsupport::Reply::withKind(testsupport::Reply::Kind::NeverAnswer)
                               : testsupport::Reply::chat(kLongAnswer.repeated(10)));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--child"), state, QStringLiteral("--idle"),
                       QString::number(idleSeconds), QStringLiteral("--settings-dir"), settingsDir});
    if (!child.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(self));
        return false;
    }
    const int limitMs = (idleSeconds + 300) * 1000;
    const bool ended = child.waitForFinished(limitMs);
    const long long endNs = nowNs();
    if (!ended) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "%s: the process did not end\n", qPrintable(state));
        return false;
    }
    std::map<std::string, long long> at;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            at[parts[0].toStdString()] = parts[1].toLongLong();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !at.count("closing") ||
        at.count("error")) {
        std::fprintf(stderr, "%s: the run failed (exit %d)\n", qPrintable(state), child.exitCode());
        return false;
    }
    const long long closing = at["closing"];
    times.total = static_cast<double>(endNs - closing) / 1e6;
    for (const char* step : {"event-loop-left", "window-destroyed", "application-destroyed"})
        if (at.count(step))
            times.steps[step] = static_cast<double>(at[step] - closing) / 1e6;
    return true;
}

int runParent(const QString& self, const QStringList& states, int idleSeconds, int repeat) {
    testsupport::TestServer server;
    std::printf("Exit to the end of the process, ms (median and worst of %d runs; idle %d s)\n", repeat,
                idleSeconds);
    std::printf("%-10s %8s %8s   %s\n", "state", "median", "worst",
                "median run: event loop left / window destroyed / application destroyed");
    bool allOk = true;
    for (const QString& state : states) {
        std::vector<Times> runs;
        for (int i = 0; i < repeat; ++i) {
            Times t;
            if (runOnce(self, state, idleSeconds, server, t))
                runs.push_back(t);
            else
                allOk = false;
        }
        if (runs.empty())
            continue;
        std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.total < b.total; });
        const Times& mid = runs[runs.size() / 2];
        std::printf("%-10s %8.0f %8.0f   %.0f / %.0f / %.0f\n", qPrintable(state), mid.total,
                    runs.back().total, mid.steps.at("event-loop-left"), mid.steps.at("window-destroyed"),
                    mid.steps.at("application-destroyed"));
        std::fflush(stdout);
    }
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QString state;
    QString settingsDir;
    int idleSeconds = 5;
    int repeat = 3;
    QStringList states{"fresh", "ask", "asking", "preview", "speak", "speaking", "idle", "used-idle"};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString value = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (arg == QLatin1String("--child"))
            state = value, ++i;
        else if (arg == QLatin1String("--settings-dir"))
            settingsDir = value, ++i;
        else if (arg == QLatin1String("--idle"))
            idleSeconds = value.toInt(), ++i;
        else if (arg == QLatin1String("--repeat"))
            repeat = std::max(1, value.toInt()), ++i;
        else if (arg == QLatin1String("--states"))
            states = value.split(QLatin1Char(',')), ++i;
    }
    if (!state.isEmpty())
        return runChild(argc, argv, state, idleSeconds, settingsDir);
    QCoreApplication application(argc, argv);
    return runParent(QCoreApplication::applicationFilePath(), states, idleSeconds, repeat);
}
