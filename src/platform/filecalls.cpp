/*
 * Every wrapper checks its member of one function-local FileCalls and calls the replacement when
 * it is set, the system call otherwise, so the default needs no setup.
 */
#include "platform/filecalls.h"

#include <cstdio> // rename
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

FileCalls &installed()
{
    static FileCalls calls;
    return calls;
}

} // namespace

FileCalls setFileCalls(FileCalls calls)
{
    // Swapping the whole set lets a test restore the old one; a member left empty falls back to
    // the system call, not to the earlier replacement.
    FileCalls previous = std::move(installed());
    installed() = std::move(calls);
    return previous;
}

ssize_t writeFile(int fd, const void *data, std::size_t size)
{
    return installed().write ? installed().write(fd, data, size) : ::write(fd, data, size);
}

int syncFile(int fd)
{
    return installed().fsync ? installed().fsync(fd) : ::fsync(fd);
}

int renameFile(const char *from, const char *to)
{
    return installed().rename ? installed().rename(from, to) : ::rename(from, to);
}

int changeOwner(int fd, uid_t owner, gid_t group)
{
    return installed().fchown ? installed().fchown(fd, owner, group) : ::fchown(fd, owner, group);
}

} // namespace platform

namespace platform {

int openFile(const char *path, int flags)
{
    return installed().open ? installed().open(path, flags) : ::open(path, flags);
}

ssize_t readFile(int fd, void *buffer, std::size_t size)
{
    return installed().read ? installed().read(fd, buffer, size) : ::read(fd, buffer, size);
}

} // namespace platform
