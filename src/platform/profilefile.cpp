#include "platform/profilefile.h"

#include "platform/atomicfile.h"
#include "platform/filecalls.h"
#include "platform/fileguard.h"

#include <QFile>
#include <QRecursiveMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct CacheEntry
{
    FileVersion version;
    std::shared_ptr<ProfileDocument> doc;
    // Made from `doc` as it is now; dropped with the entry when the file changes.
    const void *viewKind = nullptr;
    std::shared_ptr<const void> view;
};

constexpr int kMaxCachedFiles = 16;

QRecursiveMutex &cacheMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

QHash<QString, CacheEntry> &cache()
{
    static QHash<QString, CacheEntry> entries;
    return entries;
}

void remember(const QString &path, const FileVersion &version, std::shared_ptr<ProfileDocument> doc)
{
    auto &entries = cache();
    if (entries.size() >= kMaxCachedFiles && !entries.contains(path))
        entries.clear();
    entries.insert(path, {version, std::move(doc)});
}

bool readAll(int fd, QByteArray &data, off_t sizeHint)
{
    data.reserve(qsizetype(sizeHint) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = readFile(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        data.append(buffer, n);
    }
}

// What is at a path, for a refusal: "a folder", "a FIFO", ...
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("something else");
}

// The current parse of the file; an empty document when the file is missing. `reason` is set, and
// nothing is kept, when the file exists but cannot be read. Anything but a regular file is refused
// without reading it: a FIFO would hold the reader until someone writes to it.
std::shared_ptr<ProfileDocument> current(const QString &path, QString *reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    FileVersion version;
    if (::stat(native.constData(), &st) == 0) {
        version = FileVersion::of(st);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        if (reason)
            *reason = systemReason(errno);
        return std::make_shared<ProfileDocument>();
    }
    if (const auto it = cache().constFind(path); it != cache().cend() && it->version == version)
        return it->doc;
    if (!version.exists) {
        auto doc = std::make_shared<ProfileDocument>();
        remember(path, version, doc);
        return doc;
    }
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return std::make_shared<ProfileDocument>();
    };
    if (!S_ISREG(st.st_mode))
        return fail(kindOf(st.st_mode) + QStringLiteral(", not a regular file"));
    const int fd = openFile(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(systemReason(errno));
    // A file rewritten in place while it is read is read again: half a file is never taken for
    // the whole. The file's times tick too coarsely (a few milliseconds) to show every rewrite, so a
    // reading counts only when a second one finds the same bytes. One that never holds still is
    // not read at all, so its last good parse is kept.
    QByteArray data;
    QByteArray again;
    struct stat after{};
    bool still = false;
    for (int attempt = 0; attempt < 10 && !still; ++attempt) {
        const bool known = ::fstat(fd, &st) == 0;
        if (!known || !S_ISREG(st.st_mode)) {
            const QString why = !known ? systemReason(errno) : kindOf(st.st_mode) + QStringLiteral(", not a regular file");
            ::close(fd);
            return fail(why);
        }
        data.clear();
        again.clear();
        if (::lseek(fd, 0, SEEK_SET) != 0 || !readAll(fd, data, st.st_size) || ::lseek(fd, 0, SEEK_SET) != 0
            || !readAll(fd, again, st.st_size)) {
            const int readError = errno;
            ::close(fd);
            return fail(systemReason(readError));
        }
        still = ::fstat(fd, &after) == 0 && FileVersion::of(after) == FileVersion::of(st) && data.size() == st.st_size
                && again == data;
    }
    ::close(fd);
    if (!still) {
        // Readers that cannot be told why keep seeing the last good parse rather than nothing.
        const QString why = QStringLiteral("it kept changing while it was read");
        if (reason)
            *reason = why;
        if (const auto it = cache().constFind(path); it != cache().cend())
            return it->doc;
        return fail(why);
    }
    auto doc = std::make_shared<ProfileDocument>(ProfileDocument::parse(std::move(data)));
    remember(path, FileVersion::of(st), doc);
    return doc;
}

} // namespace

void readProfile(const QString &path, const std::function<void(const ProfileDocument &)> &read)
{
    QMutexLocker lock(&cacheMutex());
    const std::shared_ptr<ProfileDocument> doc = current(path, nullptr);
    read(*doc);
}

QString readExistingProfile(const QString &path, const std::function<void(const ProfileDocument &)> &read)
{
    QMutexLocker lock(&cacheMutex());
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("no such file") : systemReason(errno);
    QString reason;
    const std::shared_ptr<ProfileDocument> doc = current(path, &reason);
    if (reason.isEmpty())
        read(*doc);
    return reason;
}

namespace {

std::shared_ptr<const void> viewOf(const QString &path, const std::shared_ptr<ProfileDocument> &doc, const void *kind,
                                   const std::function<std::shared_ptr<const void>(const ProfileDocument &)> &derive)
{
    const auto it = cache().find(path);
    // A file that could not be read is not kept: its view is made anew each time.
    if (it == cache().end() || it->doc != doc)
        return derive(*doc);
    if (it->viewKind != kind || !it->view) {
        it->view = derive(*doc);
        it->viewKind = kind;
    }
    return it->view;
}

} // namespace

std::shared_ptr<const void> readProfileView(const QString &path, const void *kind,
                                            const std::function<std::shared_ptr<const void>(const ProfileDocument &)> &derive)
{
    QMutexLocker lock(&cacheMutex());
    return viewOf(path, current(path, nullptr), kind, derive);
}

std::shared_ptr<const void> readExistingProfileView(const QString &path, const void *kind,
                                                    const std::function<std::shared_ptr<const void>(const ProfileDocument &)> &derive,
                                                    QString &reason)
{
    QMutexLocker lock(&cacheMutex());
    reason.clear();
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        reason = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("no such file") : systemReason(errno);
        return {};
    }
    const std::shared_ptr<ProfileDocument> doc = current(path, &reason);
    if (!reason.isEmpty())
        return {};
    return viewOf(path, doc, kind, derive);
}

ProfileWriteResult editProfile(const QString &path, const std::function<bool(ProfileDocument &)> &edit)
{
    QMutexLocker lock(&cacheMutex());
    QString unreadable;
    std::shared_ptr<ProfileDocument> doc = current(path, &unreadable);
    // Never replace a file we could not read with what little we know of it.
    if (!unreadable.isEmpty())
        return {false, QStringLiteral("Cannot read %1: %2").arg(path, unreadable)};
    if (!edit(*doc))
        return {};
    // The document is now ahead of the disk: only a successful write may put it back in the cache.
    cache().remove(path);
    // Through a link the bytes go to the file it names, so the link survives; a link planted by
    // someone else in a shared folder is not followed.
    const GuardedPath target = followLinksSafely(path);
    FileVersion written;
    const QString reason = target.refusal.isEmpty() ? replaceAtomically(target.path, doc->serialize(), written)
                                                    : target.refusal;
    if (!reason.isEmpty())
        return {false, QStringLiteral("Cannot save %1: %2").arg(path, reason)};
    if (written.exists)
        remember(path, written, doc);
    return {};
}

void removeStaleCopies(const QString &path)
{
    QMutexLocker lock(&cacheMutex());
    const GuardedPath target = followLinksSafely(path);
    if (target.refusal.isEmpty())
        removeStaleCopies(target.path);
}

void dropProfileCache()
{
    QMutexLocker lock(&cacheMutex());
    cache().clear();
}

} // namespace platform
