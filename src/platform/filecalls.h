#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

// The calls that put bytes on disk go through here, so a test can record their order or make
// one fail part-way (a full disk, an I/O error) without a real full file system. Without a
// replacement they are the system's own.
namespace platform {

struct FileCalls
{
    // Each as its system call: -1 with errno set on failure.
    std::function<ssize_t(int fd, const void *data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char *from, const char *to)> rename;
};

// Installs `calls` (a member left empty stays the system's) and returns what was installed before.
FileCalls setFileCalls(FileCalls calls);

ssize_t writeFile(int fd, const void *data, std::size_t size);
int syncFile(int fd);
int renameFile(const char *from, const char *to);

} // namespace platform
