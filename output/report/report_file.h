#pragma once

#include <QByteArray>
#include <QString>

namespace output {

// Writes `bytes` to `path` whole or not at all: into a new file beside it, every write and the sync
// to disk checked, then renamed over it, so a full disk, a quota or an I/O error leaves the name as it
// was. A symbolic link stays a link: the file it leads to is replaced. A name that stands for anything
// but a regular file (a folder, a device, a named pipe, a socket, or a link to one) is refused and left
// untouched: a report is never streamed into a device, nor does a new file take a device's place.
// Throws ReportFileError.
void writeReportFile(const QByteArray& bytes, const QString& path);

} // namespace output
