// Long use of one window: N asks (default 200) one after the other over the demo database, and the
// process's resident memory after each. What counts is the growth from the 10th ask on, once the
// libraries have made their caches: a leak shows as a steady climb. The service is whatever the
// environment names (OPENAI_BASE_URL, SSL_CERT_FILE, OPENAI_API_KEY): bench/memory/window_asks.sh runs it
// against a local stand-in in a process of its own, in a fresh home where the first ask makes the demo
// database, as a new user's first ask does.
//
//   bench_ask_memory [--asks N]
#include "app/ask/settings.h"
#include "app/window/p_llm.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

// VmRSS of this process, in KB.
long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int asks = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--asks")
            asks = QByteArray(argv[++i]).toInt();
    if (qEnvironmentVariableIsEmpty("OPENAI_BASE_URL")) {
        std::fprintf(stderr, "bench_ask_memory: OPENAI_BASE_URL names no stand-in for the service\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelmora AI"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
    // The program's folder: no settings file there, so the asks read the demo database.
    const QString settingsDir = QDir::home().filePath(QStringLiteral("program"));
    QDir().mkpath(settingsDir);
    app::Tf_llm window(app::Settings::load(), settingsDir);
    bool failed = false;
    window.setErrorReport([&failed](const QString& text) {
        std::fprintf(stderr, "window error: %s\n", qPrintable(text));
        failed = true;
    });
    window.showMaximized();
    QCoreApplication::processEvents();
    window.fromdate->setDate(QDate(2025, 3, 1));
    window.Todate->setDate(QDate(2025, 3, 31));

    std::printf("%6s %10s %10s %10s %10s\n", "ask", "RSS MB", "since 10th", "in use MB", "ask ms");
    std::vector<long> rss;
    long afterTenth = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 1; i <= asks && !failed; ++i) {
        QElapsedTimer timer;
        timer.start();
        window.Button1->click();
        while (window.askRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        if (!window.memo1->toPlainText().startsWith(QStringLiteral("Read "))) {
            std::fprintf(stderr, "ask %d: no answer in the answer box\n", i);
            return 1;
        }
        rss.push_back(residentKb());
        if (i == 10)
            afterTenth = rss.back();
        if (i == 1 || i % 10 == 0)
            std::printf("%6d %10.1f %10.1f %10.1f %10lld\n", i, static_cast<double>(rss.back()) / 1024.0,
                        i >= 10 ? static_cast<double>(rss.back() - afterTenth) / 1024.0 : 0.0,
                        static_cast<double>(mallinfo2().uordblks) / 1048576.0,
                        static_cast<long long>(timer.elapsed()));
        std::fflush(stdout);
    }
    if (failed)
        return 1;
    std::printf(
        "%d asks in %.1f s; resident memory after the 10th %.1f MB, after the last %.1f MB: %+.1f MB\n", asks,
        static_cast<double>(all.elapsed()) / 1000.0, static_cast<double>(afterTenth) / 1024.0,
        static_cast<double>(rss.back()) / 1024.0, static_cast<double>(rss.back() - afterTenth) / 1024.0);
    return 0;
}
