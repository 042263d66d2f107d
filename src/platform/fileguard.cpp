/*
 * Walks a path one component at a time, reading each symbolic link itself, so a link placed by
 * another user in a folder others can write is refused and the caller gets a link-free path to
 * replace; userName and readableByOthersNotice give the words for such messages.
 */
#include "platform/fileguard.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Past this many links the kernel gives up too (ELOOP).
constexpr int kMaxLinks = 40;

// Group or other write on the folder lets someone besides its owner place a link there.
bool othersMayWrite(const struct stat &folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

QByteArray parentOf(const QByteArray &resolved)
{
    const qsizetype slash = resolved.lastIndexOf('/');
    // Root stays root: "/a" and "" both give "", the empty form done uses for the root.
    return slash <= 0 ? QByteArray() : resolved.left(slash);
}

void pushFront(std::deque<QByteArray> &todo, const QByteArray &path)
{
    // "/a/b" splits into "", "a", "b"; pushing in reverse puts them at the front in order, so a
    // link's target is walked before the rest of the path.
    const QList<QByteArray> parts = path.split('/');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        todo.push_front(*it);
}

QString shown(const QByteArray &native)
{
    return QFile::decodeName(native);
}

} // namespace

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // Without an entry, or when the lookup fails, the number itself is shown.
    return QString::number(uid);
}

GuardedPath followLinksSafely(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return {native, {}};
    // `done` is the part resolved so far: absolute, free of links, "" standing for the root.
    QByteArray done;
    if (!native.startsWith('/')) {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return {native, {}}; // the write itself will say what is wrong with the folder
        done = cwd;
        std::free(cwd);
        if (done == "/")
            done.clear();
    }
    std::deque<QByteArray> todo;
    pushFront(todo, native);
    int links = 0;
    const uid_t me = ::geteuid();
    while (!todo.empty()) {
        const QByteArray part = todo.front();
        todo.pop_front();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            done = parentOf(done);
            continue;
        }
        const QByteArray candidate = done + '/' + part;
        struct stat st;
        if (::lstat(candidate.constData(), &st) != 0) {
            // Something missing on the way: a link to nothing is replaced as before, and a missing
            // folder is for the write to report.
            if (links > 0)
                return {native, {}};
            QByteArray rest = candidate;
            for (const QByteArray &p : todo)
                rest += '/' + p;
            return {rest, {}};
        }
        if (!S_ISLNK(st.st_mode)) {
            done = candidate;
            continue;
        }
        struct stat folder;
        const QByteArray folderPath = done.isEmpty() ? QByteArray("/") : done;
        if (::stat(folderPath.constData(), &folder) != 0)
            return {{}, QStringLiteral("cannot check the folder of %1").arg(shown(candidate))};
        // In a folder others can write, a link is followed only when this user or the folder's
        // owner owns it.
        if (othersMayWrite(folder) && st.st_uid != me && st.st_uid != folder.st_uid)
            return {{},
                    QStringLiteral("%1 is a symbolic link owned by %2 in a folder other users can write")
                        .arg(shown(candidate), userName(st.st_uid))};
        if (++links > kMaxLinks)
            return {{}, QStringLiteral("too many levels of symbolic links at %1").arg(shown(candidate))};
        // One byte beyond st_size shows whether readlink filled the buffer, meaning the link
        // changed since lstat; a zero size gets 4096.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(candidate.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return {{}, QStringLiteral("cannot read the symbolic link %1").arg(shown(candidate))};
        target.truncate(n);
        // A relative target resolves against the link's folder, which done still names.
        if (target.startsWith('/'))
            done.clear();
        pushFront(todo, target);
    }
    return {done.isEmpty() ? QByteArray("/") : done, {}};
}

QString readableByOthersNotice(const QString &path)
{
    struct stat st;
    // Silent when the file cannot be checked or neither group nor others may read it.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    // The command first: a status line cuts a long text short at its end.
    return QStringLiteral("chmod 600 %1: other users can read this element database and the devices' "
                          "read-write communities in it")
        .arg(path);
}

} // namespace platform
