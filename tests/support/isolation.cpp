// SPDX-License-Identifier: MIT
#include "isolation.hpp"

#include <cerrno>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount_points.hpp"
#include "private_dirs.hpp"

#ifndef MURN_TEST_BUILD_ROOT
#error "MURN_TEST_BUILD_ROOT must name the build tree"
#endif

namespace murn::test {

namespace {

// MS_REC carries along the mounts below dir, which a plain bind would leave out.
bool bind(const std::string &root, const std::string &dir) {
    const std::string target = root + dir;
    return make_dirs(target) && mount(dir.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

}  // namespace

bool enter_root_without_log() {
    // The new root is laid out in a file system over /log, which it is to
    // be without anyway: nothing is made on the machine's own.
    const std::string root = "/log/root";
    if (!make_dirs("/log") || mount("murn", "/log", "tmpfs", 0, "mode=0755") != 0 || mkdir(root.c_str(), 0755) != 0) {
        return false;
    }
    for (const char *dir : {"/usr", "/etc", "/dev", "/proc", MURN_TEST_BUILD_ROOT}) {
        if (!bind(root, dir)) {
            return false;
        }
    }
    // Directories a checker wrapping the client writes its reports into, so
    // they stay in view.
    for (const std::string &dir : visible_dirs()) {
        if (!bind(root, dir)) {
            return false;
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
    // In a /tmp of the child's own the base is made, as the console makes
    // it, and goes with the child.
    const std::string base = "/tmp/murn-" + std::to_string(geteuid());
    return mount_private_tmp({squatter}) && (mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) &&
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
