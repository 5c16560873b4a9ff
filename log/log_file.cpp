// SPDX-License-Identifier: MIT
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug_log.hpp"

namespace murn {

namespace {

// Why a just-opened file may not serve as the log: 0 when it may.
int refusal(int fd) noexcept {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    if (st.st_nlink != 1) {
        return EMLINK;  // a hard link planted to another file
    }
    if (st.st_uid != geteuid()) {
        return EPERM;
    }
    return 0;
}

}  // namespace

std::FILE *open_private_log_file(const char *path, int *error) noexcept {
    // No O_TRUNC here: nothing is emptied before it has passed the checks.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    int why = refusal(fd);
    if (why == 0 && ftruncate(fd, 0) != 0) {
        why = errno;
    }
    if (why == 0 && fcntl(fd, F_SETFL, 0) != 0) {
        why = errno;
    }
    std::FILE *fp = why == 0 ? fdopen(fd, "w+") : nullptr;
    if (fp == nullptr) {
        if (why == 0) {
            why = errno;
        }
        close(fd);
        *error = why;
    }
    return fp;
}

}  // namespace murn
