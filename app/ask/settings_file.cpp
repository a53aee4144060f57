#include "app/ask/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

void writeSettingsFirstLine(const QString& path, const QString& line) {
    QByteArray rest;
    if (QFile existing(path); existing.open(QIODevice::ReadOnly)) {
        const QByteArray all = existing.readAll();
        const qsizetype lf = all.indexOf('\n');
        if (lf >= 0) // the line end kept as the file had it
            rest = all.mid(lf > 0 && all[lf - 1] == '\r' ? lf - 1 : lf);
    }
    QSaveFile file(path);
    const QByteArray bytes = line.toUtf8() + (rest.isEmpty() ? QByteArray("\r\n") : rest);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SettingsFileError(QStringLiteral("Cannot write \"%1\". %2")
                                    .arg(QFileInfo(path).absoluteFilePath(), file.errorString())
                                    .toStdString());
}

} // namespace app
