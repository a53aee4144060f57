#include "app/ask/settings.h"
#include "app/command_line/command_line.h"
#include "app/command_line/stop_signals.h"
#include "app/window/p_llm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace {

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Zelmora AI"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Scripted runs need no display: no window, no GUI platform.
    if (app::isCommandLineMode(arguments)) {
        // Before any thread exists, so that every thread, the database client's too, inherits the mask
        // and the signals reach only the command line's own receiving thread.
        app::blockStopSignals();
        std::unique_ptr<QCoreApplication> application;
        if (app::rendersReport(arguments)) {
            // Fonts and painting without a display, whatever display the session has.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        nameApplication();
        return app::runCommandLine(QCoreApplication::arguments(), app::Settings::load(),
                                   QCoreApplication::applicationDirPath());
    }

    QApplication application(argc, argv);
    nameApplication();
    app::Tf_llm f_llm(app::Settings::load(), QApplication::applicationDirPath());
    f_llm.showMaximized();
    return QApplication::exec();
}
