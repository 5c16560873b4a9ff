// SPDX-License-Identifier: MIT
// The command interpreter inside the console library, shared by
// murn_ctl_exec and the control socket.
#pragma once

#include <atomic>
#include <string_view>

namespace murn::ctl {

// Runs one command line (its line break optional; it may hold any bytes,
// NUL included, which the interpreter refuses). Returns a MURN_CTL_* status
// and hands a heap reply to *reply (null only with MURN_CTL_NO_MEMORY). A
// wait blocks the caller without holding the command lock; with `cancel`,
// it ends early (refused) once *cancel is set, noticed within 100 ms.
int execute(std::string_view line, char **reply, const std::atomic<bool> *cancel = nullptr) noexcept;

// Whether the line is a command that may block its caller for long (wait).
bool may_block(std::string_view line) noexcept;

// The lock every command runs under, for the console's fork handlers
// (server.cpp).
void lock_commands() noexcept;
void unlock_commands() noexcept;

}  // namespace murn::ctl
