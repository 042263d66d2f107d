#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Replacing a file as a whole: the new content goes to a temporary file in the same folder, is
// flushed to disk and renamed over the old one, so a crash leaves the old file or the new one.
namespace platform {

// One version of a file as the file system tells it apart from another.
struct FileVersion
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileVersion of(const struct stat &st)
    {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileVersion &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The system's text for an errno value.
QString systemReason(int error);

// Writes `data` to a new file beside `target` and renames it over `target`, so a crash leaves the
// old file or the new one, never a mix. Returns the empty string or the reason of the failure.
// The copy is created 0600 and named after its writer; the target's own mode is given once the
// data is in place. A target owned by another user, or without write permission, is refused.
// `target` is a path with no symbolic link left to follow.
[[nodiscard]] QString replaceAtomically(const QByteArray &target, const QByteArray &data, FileVersion &written);

// Removes this process user's copies of `target` that no live writer holds: left by a writer
// that was killed, or that lost its power, part-way through. Runs before every replacement.
void removeStaleCopies(const QByteArray &target);

} // namespace platform
