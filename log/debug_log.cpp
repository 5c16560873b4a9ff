// SPDX-License-Identifier: MIT
#include <cstdio>
#include "platform/lock.hpp"
#include <unistd.h>

#include "debug_log.hpp"
#include "murn.h"

extern "C" {
MURN_API FILE *lib_log_fp = nullptr;
}

namespace murn {

namespace {

// Guards lib_log_fp against a close (at unload, say) while another thread
// writes an entry; entries are rare, so the lock costs nothing that matters.
Mutex log_mutex;

constexpr const char *log_path_format = "/log/libmurn.%d";

}  // namespace

std::int32_t open_debug_log() noexcept {
    char path[80] = {};
    std::snprintf(path, sizeof path, log_path_format, static_cast<int>(getpid()));

    const LockGuard lock(log_mutex);
    if (lib_log_fp != nullptr) {
        std::fclose(lib_log_fp);  // a reopen must not leak the old stream
        lib_log_fp = nullptr;
    }
    int error = 0;
    lib_log_fp = open_private_log_file(path, &error);
    return lib_log_fp != nullptr ? 0 : error;
}

void write_debug_log(const char *text) noexcept {
    if (text == nullptr) {
        return;
    }
    const LockGuard lock(log_mutex);
    if (lib_log_fp == nullptr) {
        return;
    }
    std::fputs(text, lib_log_fp);
    std::fflush(lib_log_fp);
}

}  // namespace murn

extern "C" MURN_API int32_t fip_open_debug_log_file(void) {
    return murn::open_debug_log();
}

extern "C" MURN_API void murn_util_log_debug(const char *text) {
    murn::write_debug_log(text);
}

extern "C" MURN_API __attribute__((destructor)) void libmurn_terminate(void) {
    const murn::LockGuard lock(murn::log_mutex);
    if (lib_log_fp == nullptr) {
        return;
    }
    std::fclose(lib_log_fp);
    lib_log_fp = nullptr;
}
