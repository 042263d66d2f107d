#include "platform/profilefile.h"

#include "platform/atomicfile.h"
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
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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

// The current parse of the file; an empty document when the file is missing. `error` is set, and
// nothing is kept, when the file exists but cannot be read.
std::shared_ptr<ProfileDocument> current(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    FileVersion version;
    if (::stat(native.constData(), &st) == 0) {
        version = FileVersion::of(st);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, systemReason(errno));
        return std::make_shared<ProfileDocument>();
    }
    if (const auto it = cache().constFind(path); it != cache().cend() && it->version == version)
        return it->doc;
    if (!version.exists) {
        auto doc = std::make_shared<ProfileDocument>();
        remember(path, version, doc);
        return doc;
    }
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, reason);
        return std::make_shared<ProfileDocument>();
    };
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(systemReason(errno));
    QByteArray data;
    const bool ok = ::fstat(fd, &st) == 0 && readAll(fd, data, st.st_size);
    const int readError = errno;
    ::close(fd);
    if (!ok)
        return fail(systemReason(readError));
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

ProfileWriteResult editProfile(const QString &path, const std::function<bool(ProfileDocument &)> &edit)
{
    QMutexLocker lock(&cacheMutex());
    QString error;
    std::shared_ptr<ProfileDocument> doc = current(path, &error);
    // Never replace a file we could not read with what little we know of it.
    if (!error.isEmpty())
        return {false, error};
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
