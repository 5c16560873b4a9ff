// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "debug_log.hpp"
#include "log_line.hpp"
#include "murn.h"
#include "platform/lock.hpp"
#include "platform/thread_state.hpp"

extern "C" {
MURN_API FILE *lib_log_fp = nullptr;
}

namespace murn {

namespace {

// Writers share the stream (stdio serialises each line); opening, closing,
// and the fork handlers hold it alone, once the writers inside have left, so
// that no line is written to a stream being closed. lib_log_fp changes only
// under the exclusive hold.
SharedLock log_lock;
SharedLock::Shared log_writers(log_lock);

// The stream's buffer: with it, writing a line never allocates, not even
// the first line of a stream (a signal handler may write one). Every line is
// flushed, so the file holds the same bytes as with stdio's own buffer.
char stream_buffer[BUFSIZ];

std::FILE *current_stream() noexcept {
    return std::atomic_ref<std::FILE *>(lib_log_fp).load(std::memory_order_relaxed);
}

void set_stream(std::FILE *fp) noexcept {
    std::atomic_ref<std::FILE *>(lib_log_fp).store(fp, std::memory_order_relaxed);
}

// Under the exclusive hold.
void close_stream() noexcept {
    std::FILE *fp = current_stream();
    if (fp != nullptr) {
        set_stream(nullptr);
        std::fclose(fp);
    }
}

}  // namespace

bool debug_log_open() noexcept {
    return current_stream() != nullptr;
}

std::int32_t open_debug_log() noexcept {
    char path[80] = {};
    std::snprintf(path, sizeof path, log_path_format, static_cast<int>(getpid()));

    const Held lock(this_thread(), log_lock);
    close_stream();  // a reopen must not leak the old stream
    int error = 0;
    std::FILE *fp = open_private_log_file(path, &error);
    if (fp == nullptr) {
        return error;
    }
    std::setvbuf(fp, stream_buffer, _IOFBF, sizeof stream_buffer);
    set_stream(fp);
    return 0;
}

void write_debug_log(const char *text) noexcept {
    if (text == nullptr || !debug_log_open()) {
        return;
    }
    const Held writing(this_thread(), log_writers);
    std::FILE *fp = current_stream();
    if (fp == nullptr) {
        return;  // closed since the look above
    }
    // One hold of the stream for the line and its flush: writers racing for
    // the stream hand it over once a line, not twice.
    flockfile(fp);
    std::fputs(text, fp);
    std::fflush(fp);
    funlockfile(fp);
}

void close_debug_log() noexcept {
    const Held lock(this_thread(), log_lock);
    close_stream();
}

SharedLock &debug_log_lock() noexcept {
    return log_lock;
}

}  // namespace murn

extern "C" MURN_API int32_t fip_open_debug_log_file(void) {
    return murn::open_debug_log();
}

extern "C" MURN_API void murn_util_log_debug(const char *text) {
    murn::write_debug_log(text);
}

extern "C" MURN_API __attribute__((destructor)) void libmurn_terminate(void) {
    murn::close_debug_log();
}
