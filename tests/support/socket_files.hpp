// SPDX-License-Identifier: MIT
// Unix sockets that tests lay out at a path in the runner: one that is
// listened on, and the file a server leaves when it is gone.
#pragma once

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace murn::test {

// A socket listening at path; its fd, or -1.
inline int listen_at(const std::string &path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str()) >=
        static_cast<int>(sizeof address.sun_path)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (bind(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0 ||
                    listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket file at path that no one listens on any more.
inline bool make_socket_file(const std::string &path) {
    const int fd = listen_at(path);
    return fd >= 0 && close(fd) == 0;
}

}  // namespace murn::test
