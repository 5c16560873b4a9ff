// SPDX-License-Identifier: MIT
// What a file is, for a message that says why the tools will not read or
// write it.
#pragma once

#include <sys/stat.h>

namespace murn {

// "a directory", "a FIFO", ... by the file's type; "a regular file" too.
inline const char *file_kind(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a file of unknown type";
    }
}

}  // namespace murn
