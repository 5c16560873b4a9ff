// SPDX-License-Identifier: MIT
#include "private_dirs.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount_points.hpp"

#ifndef MURN_TEST_BUILD_ROOT
#error "MURN_TEST_BUILD_ROOT must name the build tree"
#endif
#ifndef MURN_TEST_SOURCE_ROOT
#error "MURN_TEST_SOURCE_ROOT must name the source tree"
#endif

namespace murn::test {

namespace {

// The places enter_private_log_and_tmp bound back.
std::vector<std::string> bound_back;

// The directories a test run needs wherever they lie, and the case's own.
std::vector<std::string> needed_dirs(const std::vector<std::string> &kept) {
    std::vector<std::string> dirs = {MURN_TEST_BUILD_ROOT, MURN_TEST_SOURCE_ROOT};
    for (const std::string &dir : visible_dirs()) {
        dirs.push_back(dir);
    }
    if (const char *tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
        dirs.emplace_back(tmpdir);
    }
    if (char cwd[PATH_MAX]; getcwd(cwd, sizeof cwd) != nullptr) {
        dirs.emplace_back(cwd);
    }
    dirs.insert(dirs.end(), kept.begin(), kept.end());
    return dirs;
}

std::string failed(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// Lays an empty file system with the mode and owner of `top` over it, and
// binds those of `dirs` that lie under it back to their places; the
// places are remembered in `bound`. Empty, or what failed; then `top` is
// as it was.
std::string cover(const std::string &top, const std::vector<std::string> &dirs, std::vector<std::string> &bound) {
    struct stat st {};
    if (stat(top.c_str(), &st) != 0) {
        return failed(top);
    }
    std::vector<std::string> under;
    for (const std::string &dir : dirs) {
        char real[PATH_MAX];
        if (realpath(dir.c_str(), real) != nullptr && inside(real, top)) {
            under.emplace_back(real);
        }
    }
    // A directory inside another is in view with it.
    std::vector<std::string> places;
    for (const std::string &dir : under) {
        const bool within = std::any_of(under.begin(), under.end(),
                                        [&](const std::string &other) { return inside(dir, other); });
        if (!within && std::find(places.begin(), places.end(), dir) == places.end()) {
            places.push_back(dir);
        }
    }
    // Held open, the directories are reached again once covered.
    std::vector<int> fds;
    std::string why;
    for (const std::string &place : places) {
        const int fd = open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = failed(place);
            break;
        }
        fds.push_back(fd);
    }
    char options[64];
    std::snprintf(options, sizeof options, "mode=%o,uid=%u,gid=%u", static_cast<unsigned>(st.st_mode & 07777),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    if (why.empty() && mount("murn", top.c_str(), "tmpfs", 0, options) != 0) {
        why = failed("a file system over " + top);
    } else {
        for (std::size_t i = 0; why.empty() && i < places.size(); ++i) {
            const std::string held = "/proc/self/fd/" + std::to_string(fds[i]);
            if (!make_dirs(places[i]) || mount(held.c_str(), places[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                why = failed("keeping " + places[i] + " in view");
                umount2(top.c_str(), MNT_DETACH);
            }
        }
    }
    for (const int fd : fds) {
        close(fd);
    }
    if (why.empty()) {
        bound.insert(bound.end(), places.begin(), places.end());
    }
    return why;
}

}  // namespace

std::string enter_private_log_and_tmp() {
    if (geteuid() != 0) {
        return "not root";
    }
    // The directories to keep, found before anything is covered.
    const std::vector<std::string> dirs = needed_dirs({});
    if (unshare(CLONE_NEWNS) != 0) {
        return failed("a mount namespace of its own");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("private mounts");
    }
    std::vector<std::string> bound;
    const bool has_log = access("/log", F_OK) == 0;
    if (has_log) {
        if (std::string why = cover("/log", dirs, bound); !why.empty()) {
            return why;
        }
    }
    if (std::string why = cover("/tmp", dirs, bound); !why.empty()) {
        if (has_log) {
            umount2("/log", MNT_DETACH);
        }
        return why;
    }
    bound_back = bound;
    return {};
}

bool mount_private_tmp(const std::vector<std::string> &kept) {
    std::vector<std::string> bound;
    return cover("/tmp", needed_dirs(kept), bound).empty();
}

const std::vector<std::string> &dirs_kept_in_view() {
    return bound_back;
}

}  // namespace murn::test
