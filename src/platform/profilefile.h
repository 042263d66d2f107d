#pragma once

#include "platform/profiledocument.h"

#include <QString>

#include <functional>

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

// Runs `edit` on the current parse; when it reports a change, replaces the file atomically with
// the result (temporary file in the same folder, flushed to disk, renamed over the old one).
// A new file is created readable by its owner only; a rewrite keeps the file's mode. Nothing is
// written when `edit` changes nothing, so the file stays byte for byte as it was.
ProfileWriteResult editProfile(const QString &path, const std::function<bool(ProfileDocument &)> &edit);

// Forgets every kept parse (tests and benchmarks measuring the cold path).
void dropProfileCache();

} // namespace platform
