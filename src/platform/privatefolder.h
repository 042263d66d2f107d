#pragma once

#include <QString>
#include <QStringList>

// A folder that only this process's user can write, for files another local user must not be able
// to plant, replace or block (the one-station lock): the user's runtime folder when it is private,
// else a folder of our own under the temporary folder or the user's cache, made 0700.
namespace platform {

// Why `path` cannot serve as a private folder; empty when it can. With `create`, a missing folder
// is made 0700 (its parent must exist). An existing one must be a real folder, not a symbolic
// link, owned by this user and writable by no one else; one of ours that others could read or
// enter is closed to 0700.
QString checkPrivateFolder(const QString &path, bool create);

struct PrivateFolder
{
    QString path;         // empty when none could be had
    QStringList problems; // why each place tried before (or instead of) it was not taken
};

// The first private folder among: `runtimeFolder` (as found, never created), then `ownName` with
// the user id appended under `tempFolder`, then `ownName` under `cacheFolder` (made with its
// parents). An empty place is skipped.
PrivateFolder findPrivateFolder(const QString &runtimeFolder, const QString &tempFolder, const QString &cacheFolder,
                                const QString &ownName);

// The same with this process's environment: $XDG_RUNTIME_DIR, the temporary folder, the user's
// cache folder.
PrivateFolder findPrivateFolder(const QString &ownName);

} // namespace platform
