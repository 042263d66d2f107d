#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

// The calls that move a file's bytes go through here, so a test can record their order, make one
// fail part-way (a full disk, an I/O error, a refused open) or change the file in the middle of a
// read, without a real full or failing file system. Without a replacement they are the system's own.
namespace platform {

struct FileCalls
{
    // Each as its system call: -1 with errno set on failure.
    std::function<ssize_t(int fd, const void *data, std::size_t size)> write = {};
    std::function<int(int fd)> fsync = {};
    std::function<int(const char *from, const char *to)> rename = {};
    std::function<int(const char *path, int flags)> open = {};
    std::function<ssize_t(int fd, void *buffer, std::size_t size)> read = {};
    std::function<int(int fd, uid_t owner, gid_t group)> fchown = {};
};

// Installs `calls` (a member left empty stays the system's) and returns what was installed before.
FileCalls setFileCalls(FileCalls calls);

ssize_t writeFile(int fd, const void *data, std::size_t size);
int syncFile(int fd);
int renameFile(const char *from, const char *to);
int openFile(const char *path, int flags);
ssize_t readFile(int fd, void *buffer, std::size_t size);
int changeOwner(int fd, uid_t owner, gid_t group);

} // namespace platform
