#pragma once

#include "platform/fileguard.h"
#include "platform/profiledocument.h"

#include <QString>

#include <functional>
#include <memory>

// The element database on disk: reads through a parse kept per file version, writes by replacing
// the whole file atomically.
namespace platform {

struct ProfileWriteResult
{
    bool ok = true;
    QString error; // names the file and the reason
};

// Runs `read` on the current parse of the file. A file that is missing or cannot be read reads as
// empty. The parse is kept per file version (size, modification time to the nanosecond, inode,
// device) and redone when another program changes the file.
void readProfile(const QString &path, const std::function<void(const ProfileDocument &)> &read);

// As readProfile, for a file that must be there: returns why it cannot be read ("no such file",
// "a FIFO, not a regular file", "Permission denied", an I/O error), and then does not call `read`; empty
// when `read` ran. Only regular files are opened.
QString readExistingProfile(const QString &path, const std::function<void(const ProfileDocument &)> &read);

// What `derive` makes of the current parse, made once per file version and handed out again until
// the file changes (the element list is read this way, so a thousand readers cost one reading).
// `kind` tells apart the views of one file; each call site passes the address of its own tag.
std::shared_ptr<const void> readProfileView(const QString &path, const void *kind,
                                            const std::function<std::shared_ptr<const void>(const ProfileDocument &)> &derive);

// As readProfileView, for a file that must be there: `reason` says why it cannot be read, as
// readExistingProfile does, and then the view is null. The view is made from the very reading
// that succeeded, so a file replaced just after it is never seen as empty.
std::shared_ptr<const void> readExistingProfileView(const QString &path, const void *kind,
                                                    const std::function<std::shared_ptr<const void>(const ProfileDocument &)> &derive,
                                                    QString &reason);

// Runs `edit` on the current parse; when it reports a change, replaces the file atomically with
// the result (temporary file in the same folder, flushed to disk, renamed over the old one).
// A new file is created readable by its owner only; a rewrite keeps the file's mode. Nothing is
// written when `edit` changes nothing, so the file stays byte for byte as it was. A file owned by
// another user is never rewritten, nor a link followed that another user planted in a folder
// others can write. Copies that killed writers left beside the file are removed first.
ProfileWriteResult editProfile(const QString &path, const std::function<bool(ProfileDocument &)> &edit);

// Removes the copies that writers killed part-way through left beside the file (the station does
// this when it starts, before its first write). A live writer's copy stays.
void removeStaleCopies(const QString &path);

// Forgets every kept parse (tests and benchmarks measuring the cold path).
void dropProfileCache();

} // namespace platform
