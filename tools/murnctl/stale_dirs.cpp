// SPDX-License-Identifier: MIT
#include "stale_dirs.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "console/server/runtime_dir.hpp"
#include "tools/common/fd.hpp"

namespace murn::ctl {

namespace {

bool process_exists(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The names in the directory at fd other than "." and "..".
std::vector<std::string> entries(int fd) {
    std::vector<std::string> names;
    const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = own >= 0 ? fdopendir(own) : nullptr;
    if (dir == nullptr) {
        if (own >= 0) {
            close(own);
        }
        return names;
    }
    while (const struct dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(dir);
    return names;
}

enum class Content { nothing, socket, other };

Content content(int dir_fd) {
    const std::vector<std::string> names = entries(dir_fd);
    if (names.empty()) {
        return Content::nothing;
    }
    struct stat st {};
    if (names.size() == 1 && names.front() == socket_file_name &&
        fstatat(dir_fd, socket_file_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode)) {
        return Content::socket;
    }
    return Content::other;
}

// A process of another pid namespace may serve under a pid that is free
// here: only a socket whose connections are refused is dead for sure. The
// path goes through the open directory, so no link is followed on the way.
bool nobody_listens(int dir_fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + socket_file_name;
    struct sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    const Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.ok()) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connect(fd.get(), reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0 &&
           errno == ECONNREFUSED;
}

void remove_if_stale(int base_fd, const std::string &name, long pid) {
    if (process_exists(pid)) {
        return;
    }
    const Fd dir(openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok() || private_directory_fd_ok(dir.get()) != 0) {
        return;
    }
    switch (content(dir.get())) {
    case Content::other:
        return;
    case Content::socket:
        if (!nobody_listens(dir.get()) || unlinkat(dir.get(), socket_file_name, 0) != 0) {
            return;
        }
        break;
    case Content::nothing:
        break;
    }
    // Fails, and leaves it, when something was put in meanwhile.
    unlinkat(base_fd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void remove_stale_dirs(const std::string &base) {
    const Fd base_fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base_fd.ok() || private_directory_fd_ok(base_fd.get()) != 0) {
        return;
    }
    for (const std::string &name : entries(base_fd.get())) {
        long pid = 0;
        if (parse_pid(name.c_str(), &pid)) {
            remove_if_stale(base_fd.get(), name, pid);
        }
    }
}

}  // namespace murn::ctl
