// SPDX-License-Identifier: MIT
#include "runtime_dir.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

bool fits(int written, std::size_t size) noexcept {
    return written > 0 && static_cast<std::size_t>(written) < size;
}

// "user NAME (uid N)", or "uid N" for a uid without a name.
void describe_owner(uid_t uid, char *text, std::size_t size) noexcept {
    struct passwd entry {};
    struct passwd *found = nullptr;
    char strings[1024];
    if (getpwuid_r(uid, &entry, strings, sizeof strings, &found) == 0 && found != nullptr) {
        std::snprintf(text, size, "user %s (uid %lu)", found->pw_name, static_cast<unsigned long>(uid));
    } else {
        std::snprintf(text, size, "uid %lu", static_cast<unsigned long>(uid));
    }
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

bool unusable_directory(const char *path, uid_t owner, char *text, std::size_t size) noexcept {
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return false;
    }
    const auto own = static_cast<unsigned long>(owner);
    char found[160];
    if (S_ISLNK(st.st_mode)) {
        std::snprintf(text, size, "%s is a symbolic link, not a directory of uid %lu", path, own);
    } else if (!S_ISDIR(st.st_mode)) {
        std::snprintf(text, size, "%s is not a directory", path);
    } else if (st.st_uid != owner) {
        describe_owner(st.st_uid, found, sizeof found);
        std::snprintf(text, size, "%s belongs to %s, not to uid %lu", path, found, own);
    } else if ((st.st_mode & 077) != 0) {
        std::snprintf(text, size, "%s is open to other users (mode %04o; it must be 0700)", path,
                      static_cast<unsigned>(st.st_mode & 07777));
    } else {
        return false;
    }
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, size - used,
                  ": set XDG_RUNTIME_DIR to a private directory of your own (mode 0700; the sockets then go "
                  "in its murn/), or have %s removed",
                  path);
    return true;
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
