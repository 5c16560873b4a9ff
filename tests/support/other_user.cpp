// SPDX-License-Identifier: MIT
#include "other_user.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MURN_TEST_SHARED_LIBRARIES
#error "MURN_TEST_SHARED_LIBRARIES must list our shared libraries, separated by ':'"
#endif

namespace murn::test {

namespace {

// Where the copies go: /tmp, which every user may enter.
constexpr const char *parent_dir = "/tmp";

// Lets a root test runner start clients as an unprivileged user, from copies that user can reach.
// The constructor makes a private directory under /tmp and copies images and libraries into it,
// the destructor removes them, and options() points run_client at the copies with
// become_other_user as the child's last step before exec. The groups go first and the user id
// last, because after setuid the process may no longer change its groups. An OtherUser must
// outlive the runs that use its options.
bool become_other_user() {
    return setgroups(0, nullptr) == 0 && setgid(OtherUser::gid) == 0 && setuid(OtherUser::uid) == 0;
}

// Empty pieces are dropped: "a::b:" split at ':' gives a and b.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
std::string base_name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// Copies the file at from (a link followed: a library's soname link names
// the file the dynamic linker looks for) to the new file to, mode 0755.
bool copy_executable(const std::string &from, const std::string &to, std::string &error) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot open " + from + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL refuses a name that already exists, and mode 0700 keeps others out until the content
    // is complete; fchmod then sets 0755 whatever the umask.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
        error = "cannot create " + to + ": " + std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    // An interrupted read leaves ok true and is repeated; another error ends the loop. The inner
    // loop goes on after a short write from the bytes still owed.
    for (ssize_t n; ok && (n = read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t written = 0; ok && written < n;) {
            const ssize_t w = write(out, buffer + written, static_cast<size_t>(n - written));
            ok = w > 0 || (w < 0 && errno == EINTR);
            written += w > 0 ? w : 0;
        }
    }
    ok = ok && fchmod(out, 0755) == 0;
    if (!ok) {
        error = "cannot copy " + from + " to " + to + ": " + std::strerror(errno);
    }
    close(in);
    ok = close(out) == 0 && ok;
    return ok;
}

}  // namespace

std::optional<std::string> OtherUser::unavailable() {
    if (geteuid() != 0) {
        return "needs root to run a client as another user";
    }
    // Dropping root cannot be undone, so a child tries it. Its exit status carries the errno of
    // the failed call, cut to the 8 bits a status holds.
    const pid_t child = fork();
    if (child == 0) {
        _exit(become_other_user() ? 0 : errno & 0xff);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int error = child < 0 ? errno : WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        return "uid " + std::to_string(uid) + " cannot be taken here: " + std::strerror(error);
    }
    struct statvfs fs {};
    if (statvfs(parent_dir, &fs) != 0 || (fs.f_flag & ST_NOEXEC) != 0) {
        return std::string(parent_dir) + " lets no one execute the copies of the clients";
    }
    return std::nullopt;
}

OtherUser::OtherUser(const std::vector<std::string> &images) {
    std::string pattern = std::string(parent_dir) + "/murn-other-user-XXXXXX";
    // mkdtemp replaces the X's in place. dir_ is set only after it succeeds, so the destructor has
    // no directory to remove when it fails.
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "mkdtemp: " + std::string(std::strerror(errno));
        return;
    }
    dir_ = pattern;
    // mkdtemp creates the directory with mode 0700; 0711 lets the other user open files by name
    // but not list them.
    if (chmod(dir_.c_str(), 0711) != 0) {
        error_ = "chmod " + dir_ + ": " + std::strerror(errno);
        return;
    }
    std::vector<std::string> sources;
    for (const std::string &image : images) {
        sources.push_back(client_path(image));
    }
    for (const std::string &library : split(MURN_TEST_SHARED_LIBRARIES, ':')) {
        sources.push_back(library);
    }
    for (const std::string &source : sources) {
        // Recorded before the copy starts, so that the destructor also removes a half-written
        // file.
        files_.push_back(dir_ + "/" + base_name(source));
        if (!copy_executable(source, files_.back(), error_)) {
            return;
        }
    }
}

OtherUser::~OtherUser() {
    for (const std::string &file : files_) {
        unlink(file.c_str());
    }
    // rmdir takes only an empty directory, hence the files go first.
    if (!dir_.empty()) {
        rmdir(dir_.c_str());
    }
}

ClientOptions OtherUser::options() const {
    ClientOptions options;
    // Check error() first: with an empty dir_, client_path falls back to the build directory.
    options.image_dir = dir_;
    // Found before the build tree that the images' run path names.
    options.env.push_back("LD_LIBRARY_PATH=" + dir_);
    options.in_child = become_other_user;
    return options;
}

}  // namespace murn::test
