// SPDX-License-Identifier: MIT
// The debug log as the rest of the library uses it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/lock.hpp"

namespace murn {

// Whether a log is open now: a diagnostic is composed only when it is.
bool debug_log_open() noexcept;

// fip_open_debug_log_file's work: 0, or the errno value of the failure.
std::int32_t open_debug_log() noexcept;

// murn_util_log_debug's work: writes and flushes text while a log is open.
void write_debug_log(const char *text) noexcept;

// libmurn_terminate's work: closes the log, if one is open.
void close_debug_log() noexcept;

// The log's lock, for the library's fork handlers.
SharedLock &debug_log_lock() noexcept;

// Opens path for the log the safe way: no symbolic link followed, only a
// regular file with one link owned by this process's user, emptied after the
// checks, close-on-exec. Null with *error set on refusal.
std::FILE *open_private_log_file(const char *path, int *error) noexcept;

}  // namespace murn
