// SPDX-License-Identifier: MIT
#include "runtime_dir.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

bool fits(int written, std::size_t size) noexcept {
    return written > 0 && static_cast<std::size_t>(written) < size;
}

}  // namespace

int private_directory_ok(const char *path) noexcept {
    // O_NOFOLLOW on the last component: a link planted there is refused.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
    }
    const int rc = private_directory_fd_ok(fd);
    close(fd);
    return rc;
}

int private_directory_fd_ok(int fd) noexcept {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        return EPERM;
    }
    return 0;
}

int make_private_directory(const char *path) noexcept {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return private_directory_ok(path);
}

bool xdg_base(char *buffer, std::size_t size) noexcept {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/' || private_directory_ok(runtime) != 0) {
        return false;
    }
    return fits(std::snprintf(buffer, size, "%s/murn", runtime), size);
}

bool tmp_base(uid_t uid, char *buffer, std::size_t size) noexcept {
    return fits(std::snprintf(buffer, size, "/tmp/murn-%lu", static_cast<unsigned long>(uid)), size);
}

bool serving_base(char *buffer, std::size_t size) noexcept {
    char xdg[socket_path_size];
    // The XDG base is used only when the whole socket path fits an address.
    if (xdg_base(xdg, sizeof xdg)) {
        char probe[socket_path_size];
        if (socket_path(xdg, static_cast<long>(INT32_MAX), probe, sizeof probe)) {
            return fits(std::snprintf(buffer, size, "%s", xdg), size);
        }
    }
    return tmp_base(geteuid(), buffer, size);
}

bool process_dir(const char *base, long pid, char *buffer, std::size_t size) noexcept {
    return fits(std::snprintf(buffer, size, "%s/%ld", base, pid), size);
}

bool socket_path(const char *base, long pid, char *buffer, std::size_t size) noexcept {
    return fits(std::snprintf(buffer, size, "%s/%ld/%s", base, pid, socket_file_name), size);
}

bool parse_pid(const char *text, long *pid) noexcept {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    long value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) {
            return false;
        }
    }
    if (value < 1) {
        return false;
    }
    *pid = value;
    return true;
}

}  // namespace murn::ctl
