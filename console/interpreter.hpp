// SPDX-License-Identifier: MIT
// The command interpreter inside the console library, shared by
// murn_ctl_exec and the control socket.
#pragma once

#include <string_view>

namespace murn::ctl {

// Runs one command line (its line break optional; it may hold any bytes,
// NUL included, which the interpreter refuses). Returns a MURN_CTL_* status
// and hands a heap reply to *reply (null only with MURN_CTL_NO_MEMORY).
int execute(std::string_view line, char **reply) noexcept;

// The lock every command runs under, for the console's fork handlers
// (server.cpp).
void lock_commands() noexcept;
void unlock_commands() noexcept;

// Writes one console line "<murn_ctl> ..." to the process's debug log.
void log_event(const char *format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace murn::ctl
