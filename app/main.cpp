#include "p_llm.h"
#include "settings.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelmora AI"));
    QApplication::setOrganizationName(QStringLiteral("Zelmora"));

    app::Tf_llm f_llm(app::Settings::load(), QApplication::applicationDirPath());
    f_llm.showMaximized();
    return QApplication::exec();
}
