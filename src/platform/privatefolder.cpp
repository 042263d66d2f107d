/*
 * Picks a folder that only the effective user can write. checkPrivateFolder returns an empty
 * string when a path qualifies and a readable reason otherwise; with `create` it makes the folder
 * and may narrow its mode. findPrivateFolder tries up to three candidates in order: the runtime
 * folder, then one under the temp folder, then one under the cache. It stops at the first one
 * accepted and records why each earlier one was turned down. The one-argument overload fills in
 * the candidates from the process environment.
 */
#include "platform/privatefolder.h"

#include "platform/fileguard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString checkPrivateFolder(const QString &path, bool create)
{
    if (path.isEmpty())
        return QStringLiteral("no folder given");
    const QByteArray native = QFile::encodeName(path);
    // Any existing entry at the path gives EEXIST and goes on to the checks below. Without
    // `create`, a missing folder fails at lstat with the ENOENT text.
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    // lstat, not stat, so a symbolic link is itself examined and refused rather than followed.
    if (::lstat(native.constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to %2").arg(path, userName(st.st_uid));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // The runtime folder is the system's to keep private; we only tighten folders of our own.
        if (!create || ::chmod(native.constData(), 0700) != 0)
            return QStringLiteral("%1 can be written by other users").arg(path);
    } else if (create && (st.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0700);
    }
    // Beyond ownership and mode, this user must be able to create entries in the folder (write)
    // and enter it (execute).
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

PrivateFolder findPrivateFolder(const QString &runtimeFolder, const QString &tempFolder, const QString &cacheFolder,
                                const QString &ownName)
{
    PrivateFolder found;
    // Does nothing for an empty path or once a folder has been found, so only the first acceptable
    // candidate wins. Every rejection before it is kept in order.
    auto tryPlace = [&](const QString &path, bool create) {
        if (path.isEmpty() || !found.path.isEmpty())
            return;
        const QString problem = checkPrivateFolder(path, create);
        if (problem.isEmpty())
            found.path = path;
        else
            found.problems.append(problem);
    };
    tryPlace(runtimeFolder, false);
    if (!tempFolder.isEmpty())
        tryPlace(QDir(tempFolder).filePath(QStringLiteral("%1-%2").arg(ownName).arg(uint(::geteuid()))), true);
    // Short-circuit order means mkpath runs only while nothing has been found yet. A failure to
    // make the cache folder and its parents is recorded as a problem instead of being tried.
    if (!cacheFolder.isEmpty() && found.path.isEmpty() && QDir().mkpath(cacheFolder))
        tryPlace(QDir(cacheFolder).filePath(ownName), true);
    else if (!cacheFolder.isEmpty() && found.path.isEmpty())
        found.problems.append(QStringLiteral("%1 cannot be made").arg(cacheFolder));
    return found;
}

PrivateFolder findPrivateFolder(const QString &ownName)
{
    // An unset XDG_RUNTIME_DIR reads as empty, so that candidate is skipped.
    return findPrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(),
                             QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), ownName);
}

} // namespace platform
