#pragma once

// Real places a file can fail to go, for the tests of the writers: a file system that is full, and a
// device node of the test's own. Both need root (CI runs as root); each says why it could not be had,
// for the test's QSKIP.
//
//   testsupport::FullDisk disk(folder);         // a small tmpfs mounted on `folder`
//   if (!disk.ready()) QSKIP(qPrintable(disk.why()));
//   QVERIFY(disk.fill(4096));                   // full but for 4 KiB
//   ... write under disk.path() ...            // unmounted when `disk` goes

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testsupport {

// A tmpfs of 64 KiB mounted on `folder` (made when missing) for the life of the object.
class FullDisk {
public:
    explicit FullDisk(const QString& folder)
        : path_(QDir(folder).absolutePath()) {
        if (::geteuid() != 0) {
            why_ = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (!QDir().mkpath(path_) || ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs",
                                             MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            why_ = QStringLiteral("cannot mount a tmpfs on %1: %2")
                       .arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~FullDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    [[nodiscard]] bool ready() const { return mounted_; }
    [[nodiscard]] QString why() const { return why_; }
    [[nodiscard]] QString path() const { return path_; }
    [[nodiscard]] QString filePath(const QString& name) const { return QDir(path_).filePath(name); }

    // Fills the disk with one file, then gives `freeBytes` back. False when it did not fill.
    [[nodiscard]] bool fill(qint64 freeBytes) {
        const QByteArray name = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, '\0');
        qint64 size = 0;
        for (ssize_t n; (n = ::write(fd, block.constData(), static_cast<size_t>(block.size()))) > 0;)
            size += n;
        const bool full = errno == ENOSPC;
        const bool freed = ::ftruncate(fd, size > freeBytes ? size - freeBytes : 0) == 0;
        ::close(fd);
        return full && freed;
    }

private:
    QString path_;
    QString why_;
    bool mounted_ = false;
};

// A character device node at `path` with /dev/null's numbers: nothing written to it is kept. Returns
// why it could not be made, or an empty text.
inline QString makeNullDevice(const QString& path) {
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return QStringLiteral("cannot make a device node: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// What `path` itself is (a link is not followed): the file type bits of lstat, with the device's
// numbers for a device; 0 when there is nothing.
inline quint64 fileKind(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return (static_cast<quint64>(status.st_mode & S_IFMT) << 32) | static_cast<quint64>(status.st_rdev);
}

} // namespace testsupport
