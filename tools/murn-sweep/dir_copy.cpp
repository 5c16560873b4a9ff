// SPDX-License-Identifier: MIT
#include "dir_copy.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace murn::sweep {

namespace {

bool failed(std::string &error, const std::string &what, const std::string &path) {
    error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool copy_file(const std::string &from, const std::string &to, mode_t mode, std::string &error) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return failed(error, "cannot read", from);
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        close(in);
        return failed(error, "cannot create", to);
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0 || failed(error, "cannot read", from);
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) {
                ok = failed(error, "cannot write", to);
            }
            done += w > 0 ? w : 0;
        }
        if (!ok) {
            break;
        }
    }
    close(in);
    if (close(out) != 0 && ok) {
        ok = failed(error, "cannot write", to);
    }
    return ok;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

}  // namespace

bool copy_tree(const std::string &from, const std::string &to, std::string &error) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        return failed(error, "cannot read", from);
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0) {
            return failed(error, "cannot copy the link", from);
        }
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        return copy_file(from, to, st.st_mode, error);
    }
    if (!S_ISDIR(st.st_mode)) {
        return true;  // sockets, fifos and devices stay behind
    }
    if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        return failed(error, "cannot create", to);
    }
    DIR *dir = opendir(from.c_str());
    if (dir == nullptr) {
        return failed(error, "cannot read", from);
    }
    bool ok = true;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !copy_tree(from + "/" + name, to + "/" + name, error)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool Scratch::make() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/murn-sweep.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    path_ = pattern;
    return true;
}

Scratch::~Scratch() {
    if (!path_.empty()) {
        remove_tree(path_);
    }
}

}  // namespace murn::sweep
