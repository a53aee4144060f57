#include "output/report/report_file.h"

#include "output/report/report_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output {
namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void notWritten(const QString& path, int error) {
    const QString reason = systemReason(error);
    throw ReportFileError(ReportFileError::Kind::NotWritten, path.toStdString(), reason.toStdString(),
                          QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString());
}

// What a name that is no regular file stands for.
QString standsFor(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

// The name a write to `path` lands on: `path`, or the end of the chain of links it starts, which
// need not exist yet; empty when `path` is no link.
QString linkEnd(const QString& path) {
    QFileInfo info(path);
    if (!info.isSymLink())
        return {};
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40) // the kernel's own limit
            notWritten(path, ELOOP);
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

// A new hidden file beside the target, removed unless it was renamed into the target's place. Each
// step returns 0, or the errno of what failed.
class Beside {
public:
    explicit Beside(const QString& target)
        : target_(QFile::encodeName(target)) {
        const QFileInfo info(target);
        // Part of the name only: the target's own may be as long as a name can be.
        const QByteArray stem =
            QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName().left(64));
        // Made with the usual rights less the umask, as a file the program created in place would be.
        for (int tries = 0; tries < 100; ++tries) {
            name_ = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            error_ = fd_ >= 0 ? 0 : errno;
            if (error_ != EEXIST)
                break;
        }
        made_ = fd_ >= 0;
    }
    ~Beside() {
        if (fd_ >= 0)
            ::close(fd_);
        if (made_)
            ::unlink(name_.constData());
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    [[nodiscard]] int opened() const { return error_; }
    [[nodiscard]] int write(const QByteArray& bytes) const {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n =
                ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            done += n;
        }
        return 0;
    }
    [[nodiscard]] int chmod(mode_t mode) const { return ::fchmod(fd_, mode) == 0 ? 0 : errno; }
    // A quota or a network file system may refuse the data only when it goes to the disk, or on close.
    [[nodiscard]] int syncAndClose() {
        const int synced = ::fsync(fd_) == 0 ? 0 : errno;
        const int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return synced != 0 ? synced : closed;
    }
    [[nodiscard]] int rename() {
        if (::rename(name_.constData(), target_.constData()) != 0)
            return errno;
        made_ = false;
        return 0;
    }

private:
    QByteArray target_;
    QByteArray name_;
    int fd_ = -1;
    int error_ = 0;
    bool made_ = false; // the file exists under name_
};

// The rename reaches the disk with the data. Its failure is not reported: a whole file, the old one
// or the new, stands under the name either way.
void syncFolder(const QString& file) {
    const int folder = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

} // namespace

void writeReportFile(const QByteArray& bytes, const QString& path) {
    const QString end = linkEnd(path);
    const QString target = end.isEmpty() ? path : end;
    const QByteArray targetName = QFile::encodeName(target);
    struct stat status {};
    std::optional<mode_t> existing;
    if (::stat(targetName.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            const QString what = standsFor(status.st_mode);
            const QString name =
                end.isEmpty() ? path : QStringLiteral("%1 leads to %2, which").arg(path, end);
            throw ReportFileError(
                ReportFileError::Kind::NotARegularFile, path.toStdString(), what.toStdString(),
                QStringLiteral("%1 is %2, not a regular file: a report is written only to a regular file")
                    .arg(name, what)
                    .toStdString());
        }
        // A file its owner made read-only is not replaced.
        if (::access(targetName.constData(), W_OK) != 0)
            notWritten(path, errno);
        existing = status.st_mode & 07777;
    }
    Beside file(target);
    if (const int error = file.opened())
        notWritten(path, error);
    if (const int error = file.write(bytes))
        notWritten(path, error);
    // A report written again keeps the rights its file had.
    if (existing)
        if (const int error = file.chmod(*existing))
            notWritten(path, error);
    if (const int error = file.syncAndClose())
        notWritten(path, error);
    if (const int error = file.rename())
        notWritten(path, error);
    syncFolder(target);
}

} // namespace output
