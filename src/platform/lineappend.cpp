#include "platform/lineappend.h"

#include "platform/filecalls.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

std::optional<AppendFailure> failure(const char *step, int error)
{
    return AppendFailure{QString::fromLatin1(step), error ? error : EIO};
}

// Opens the log for appending; fd and size on success.
std::optional<AppendFailure> openLog(const QByteArray &native, int extraFlags, int *fd, off_t *size)
{
    // O_NOFOLLOW: a link planted at the log's place does not get our lines written through it.
    // Read as well: the last byte tells whether the file ends with a whole line.
    *fd = ::open(native.constData(), kFlags | extraFlags, 0600);
    if (*fd < 0)
        return failure("open", errno);
    struct stat st{};
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno ? errno : EINVAL;
        ::close(*fd);
        return failure("not a regular file", error);
    }
    // One made before us with a wider mode is narrowed: the lines are nobody else's business.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(*fd, 0600);
    *size = st.st_size;
    return std::nullopt;
}

std::optional<AppendFailure> rotate(const LineFile &file)
{
    for (int n = file.keep - 1; n >= 1; --n) {
        const QByteArray from = QFile::encodeName(rotatedLinePath(file.path, n));
        if (renameFile(from.constData(), QFile::encodeName(rotatedLinePath(file.path, n + 1)).constData()) != 0
            && errno != ENOENT)
            return failure("rotate", errno);
    }
    if (renameFile(QFile::encodeName(file.path).constData(), QFile::encodeName(rotatedLinePath(file.path, 1)).constData())
        != 0)
        return failure("rotate", errno);
    return std::nullopt;
}

} // namespace

QString AppendFailure::text() const
{
    return step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

QString rotatedLinePath(const QString &path, int n)
{
    return path + QLatin1Char('.') + QString::number(n);
}

std::optional<AppendFailure> checkAppendable(const LineFile &file)
{
    const QByteArray native = QFile::encodeName(file.path);
    int fd = -1;
    off_t size = 0;
    if (auto failed = openLog(native, 0, &fd, &size))
        return failed;
    ::close(fd);
    if (size >= file.rotateBytes
        && ::access(QFile::encodeName(QFileInfo(file.path).absolutePath()).constData(), W_OK | X_OK) != 0)
        return failure("rotate", errno);
    return std::nullopt;
}

std::optional<AppendFailure> appendWholeLine(const LineFile &file, const QByteArray &line)
{
    const QByteArray native = QFile::encodeName(file.path);
    int fd = -1;
    off_t size = 0;
    if (auto failed = openLog(native, 0, &fd, &size))
        return failed;
    if (size > 0 && size + line.size() > file.rotateBytes) {
        ::close(fd);
        // The oldest kept file goes, so the log never takes more than keep + 1 times the limit.
        if (auto failed = rotate(file))
            return failed;
        if (auto failed = openLog(native, O_EXCL, &fd, &size))
            return failed;
    }
    QByteArray data = line;
    char last = '\n';
    // A line cut off by someone else (or a crash mid-write) would swallow ours: ours starts afresh.
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
        data.prepend('\n');
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = writeFile(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // No half line is left behind for the next one to be glued to. Should cutting back fail
            // too, the next write sees the missing line break and starts on a line of its own.
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, size);
            }
            ::close(fd);
            return failure("write", error);
        }
        done += n;
    }
    if (file.sync && syncFile(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failure("sync", error);
    }
    if (::close(fd) != 0)
        return failure("close", errno);
    return std::nullopt;
}

} // namespace platform
