#include "platform/atomicfile.h"

#include "platform/filecalls.h"
#include "platform/fileguard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = writeFile(fd, p, size_t(left));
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

// Copies are named ".BASE.tmp-PID-XXXXXX": the writer's process id tells whether it may still be
// at work, and the writer holds a lock on the copy while it writes.
QByteArray copyPrefix(const QByteArray &base)
{
    return '.' + base + ".tmp-";
}

struct Split
{
    QByteArray folder;
    QByteArray base;
};

Split split(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return {slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash), target.mid(slash + 1)};
}

// The writer named in a copy's name, or 0 when the name is not one of our copies.
pid_t writerOf(QByteArrayView name, QByteArrayView prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    name = name.sliced(prefix.size());
    const qsizetype dash = name.indexOf('-');
    if (dash <= 0 || name.size() - dash - 1 != 6)
        return 0;
    bool ok = false;
    const long pid = name.first(dash).toLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

// Before copies carried their writer's name they were ".BASE.XXXXXX"; with no writer to ask, one
// that has not changed for this long is taken as abandoned (a write takes well under a second).
constexpr time_t kOldCopyAge = 10 * 60;

bool isOldStyleCopy(QByteArrayView name, const QByteArray &base)
{
    const QByteArray prefix = '.' + base + '.';
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
        return false;
    // mkstemp's letters and digits, both present: ".nms.ini.backup" is someone's own file.
    bool letter = false, digit = false;
    for (char c : name.sliced(prefix.size())) {
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return letter && digit;
}

bool processAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void removeStaleCopies(const QByteArray &target)
{
    const auto [folder, base] = split(target);
    const QByteArray prefix = copyPrefix(base);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const uid_t me = ::geteuid();
    const pid_t self = ::getpid();
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        const pid_t writer = writerOf(name, prefix);
        const bool oldStyle = writer == 0 && isOldStyleCopy(name, base);
        if (writer == 0 && !oldStyle)
            continue;
        // Our own copies are the only ones we are told to tidy; another user's stay theirs.
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        // This process writes one file at a time, under the caller's lock: a copy naming it is
        // left over from before. Any other live process may be writing its copy right now.
        if (writer != 0 && writer != self && processAlive(writer))
            continue;
        if (oldStyle && now - st.st_mtim.tv_sec < kOldCopyAge)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        // A writer elsewhere (another machine sharing the folder) still holds its lock.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

QString replaceAtomically(const QByteArray &target, const QByteArray &data, FileVersion &written)
{
    mode_t mode = 0600; // the database holds the devices' read-write communities
    struct stat old;
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed) {
        // Renaming over another user's file would hand them whatever we write (they may read a
        // file they made 0666) or take their file from them.
        if (old.st_uid != ::geteuid())
            return QStringLiteral("owned by %1").arg(userName(old.st_uid));
        // Renaming would happily replace a read-only file: honour the operator's protection.
        if ((old.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0)
            return QStringLiteral("the file is read-only");
        mode = old.st_mode & 07777;
    }
    const auto [folder, base] = split(target);
    removeStaleCopies(target);
    QByteArray temp = folder + '/' + copyPrefix(base) + QByteArray::number(::getpid()) + "-XXXXXX";
    // Created readable by its owner only, whatever the database's own mode: a copy left by a
    // writer killed mid-write must not hand the communities to anyone else.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return systemReason(error);
    };
    if (::flock(fd, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
        return fail(errno);
    // The group an operator chose for the database stays its group. A writer who has left that
    // group cannot keep it, and the copy is then in the writer's own group (or the folder's):
    // the old group bits would hand the communities to a group nobody chose, so they are dropped.
    if (existed) {
        struct stat created;
        if (::fstat(fd, &created) != 0)
            return fail(errno);
        if (created.st_gid != old.st_gid && changeOwner(fd, uid_t(-1), old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    if (!writeAll(fd, data) || syncFile(fd) != 0)
        return fail(errno);
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        return fail(errno);
    if (renameFile(temp.constData(), target.constData()) != 0)
        return fail(errno);
    // The database's own mode once it is in place, so no copy is ever more open than 0600. A crash
    // in between leaves the database private, which the operator can open up again.
    if (mode != 0600) {
        ::fchmod(fd, mode);
        syncFile(fd);
    }
    // Everything is on disk already; what close says now cannot undo the rename.
    ::close(fd);
    // Make the rename itself durable.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        syncFile(dirFd);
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
