// SPDX-License-Identifier: MIT
#include "log_policy.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "murn.h"
#include "start_lines.hpp"

namespace murn::run {

namespace {

bool log_off = false;
std::atomic<bool> settled{false};

}  // namespace

void read_log_setting() {
    const char *value = std::getenv(log_variable);
    log_off = value != nullptr && std::strcmp(value, "off") == 0;
}

bool log_kept() {
    return !log_off;
}

void settle_log() noexcept {
    if (!log_off || settled.exchange(true)) {
        return;
    }
    std::FILE *stream = __atomic_load_n(&lib_log_fp, __ATOMIC_ACQUIRE);
    if (stream == nullptr) {
        return;  // no /log, or not writable: nothing was opened
    }
    struct stat opened {};
    const bool known = fstat(fileno(stream), &opened) == 0;
    libmurn_terminate();
    // The name may lead to another file by now (a link or a file planted
    // after the open): only the file the stream was open on goes.
    const std::string path = log_path(getpid());
    struct stat named {};
    if (known && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
}

}  // namespace murn::run
