#include "platform/atomicfile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray writeTarget(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *resolved = ::realpath(native.constData(), nullptr)) {
            QByteArray result(resolved);
            ::free(resolved);
            return result;
        }
    }
    return native;
}

QString replaceAtomically(const QByteArray &target, const QByteArray &data, FileVersion &written)
{
    mode_t mode = 0600; // the database holds the devices' read-write communities
    struct stat old;
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed) {
        // Renaming would happily replace a read-only file: honour the operator's protection.
        if ((old.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0)
            return QStringLiteral("the file is read-only");
        mode = old.st_mode & 07777;
    }
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray base = target.mid(slash + 1);
    QByteArray temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return systemReason(error);
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    // Best effort: root rewriting an operator's file must not take it away from them.
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    if (!writeAll(fd, data) || ::fsync(fd) != 0)
        return fail(errno);
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return systemReason(error);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return systemReason(error);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Rename touches the inode's change time; the version to keep is the one seen now, provided
    // the file there is still ours.
    struct stat now;
    if (::stat(target.constData(), &now) == 0 && now.st_ino == mine.st_ino && now.st_dev == mine.st_dev)
        written = FileVersion::of(now);
    else
        written = {};
    return {};
}

} // namespace platform
