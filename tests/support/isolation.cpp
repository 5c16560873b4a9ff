// SPDX-License-Identifier: MIT
#include "isolation.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MURN_TEST_BUILD_ROOT
#error "MURN_TEST_BUILD_ROOT must name the build tree"
#endif

namespace murn::test {

namespace {

bool make_dirs(const std::string &path) {
    std::string partial;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0755) != 0 && access(partial.c_str(), F_OK) != 0) {
                return false;
            }
        }
    }
    return true;
}

bool bind(const std::string &root, const std::string &dir) {
    const std::string target = root + dir;
    return make_dirs(target) && mount(dir.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

}  // namespace

bool enter_root_without_log() {
    const std::string root = "/tmp/murn-isolated-" + std::to_string(getpid());
    if (!make_dirs(root) || mount("murn", root.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return false;
    }
    for (const char *dir : {"/usr", "/etc", "/dev", "/proc", MURN_TEST_BUILD_ROOT}) {
        if (!bind(root, dir)) {
            return false;
        }
    }
    // Directories a checker wrapping the client writes its reports into
    // (MURN_TEST_VISIBLE_DIRS, separated by ':'), so they stay in view.
    if (const char *visible = std::getenv("MURN_TEST_VISIBLE_DIRS")) {
        std::string dirs = visible;
        for (std::size_t start = 0; start <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string dir = dirs.substr(start, end - start);
            if (!dir.empty() && dir[0] == '/' && !bind(root, dir)) {
                return false;
            }
            start = end + 1;
        }
    }
    // Debian's merged /usr: the top-level system directories are links.
    for (const char *link : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const std::string target = std::string("usr/") + link;
        if (access(("/usr/" + std::string(link)).c_str(), F_OK) == 0 &&
            symlink(target.c_str(), (root + "/" + link).c_str()) != 0) {
            return false;
        }
    }
    make_dirs(root + "/tmp");
    return chroot(root.c_str()) == 0 && chdir("/") == 0;
}

bool mount_read_only_log() {
    return make_dirs("/log") && mount("murn", "/log", "tmpfs", MS_RDONLY, "mode=0755") == 0;
}

bool mount_private_log() {
    return make_dirs("/log") && mount("murn", "/log", "tmpfs", 0, "mode=1777") == 0;
}

bool squat_tmp_base(const std::string &squatter) {
    const std::string base = "/tmp/murn-" + std::to_string(geteuid());
    return (mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) &&
           mount(squatter.c_str(), base.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::string squatted_base_text(uid_t owner) {
    const std::string base = "/tmp/murn-" + std::to_string(geteuid());
    const struct passwd *entry = getpwuid(owner);
    const std::string who = entry != nullptr ? "user " + std::string(entry->pw_name) + " (uid " +
                                                   std::to_string(owner) + ")"
                                             : "uid " + std::to_string(owner);
    return base + " belongs to " + who + ", not to uid " + std::to_string(geteuid()) +
           ": set XDG_RUNTIME_DIR to a private directory of your own (mode 0700; the sockets then go in its "
           "murn/), or have " + base + " removed";
}

}  // namespace murn::test
