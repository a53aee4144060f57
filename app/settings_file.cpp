#include "app/settings_file.h"

#include <QFile>
#include <QFileInfo>

namespace app {

std::optional<QString> readSettingsFirstLine(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsFileError(QStringLiteral("Cannot open file \"%1\". %2")
                                    .arg(QFileInfo(path).absoluteFilePath(), file.errorString())
                                    .toStdString());

    // Read in blocks until the first LF so a huge file is never loaded whole.
    QByteArray line;
    char block[4096];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n <= 0)
            break; // end of file, or a read error: keep what we have
        const QByteArrayView chunk(block, n);
        const qsizetype lf = chunk.indexOf('\n');
        if (lf >= 0) {
            line.append(chunk.first(lf));
            break;
        }
        line.append(chunk);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    return QString::fromUtf8(line);
}

} // namespace app
