#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Checks for a file that holds secrets and may sit in a folder other users share (/tmp, a team
// folder): whose it is, who may read it, and which symbolic links lead to it.
namespace platform {

// The login name of a user id, or the number when the system knows no name for it.
QString userName(uid_t uid);

struct GuardedPath
{
    QByteArray path; // every symbolic link followed; empty when refused
    QString refusal; // why the path was not followed
};

// Follows the symbolic links on the way to `path` (its folders and the file itself) the way the
// kernel's protected_symlinks does, whether or not this kernel does: in a folder that users other
// than the folder's owner may write, a link is followed only when it belongs to this process's
// user or to the folder's owner. A planted link there cannot turn a write into a write elsewhere.
// A link to nothing is not followed: the path itself is given back.
GuardedPath followLinksSafely(const QString &path);

// What to tell the operator when users other than the owner can read the file, naming it and
// the command that mends it; empty when only the owner can (or there is no file yet).
QString readableByOthersNotice(const QString &path);

} // namespace platform
