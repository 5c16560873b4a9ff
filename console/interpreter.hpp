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

// Checks an enable line (without its line break) as enable reads it before
// it looks at any module: the line's length and bytes, the command and its
// words, and an action parameter beside an action= name it does not go
// with. Runs nothing, takes no lock, changes nothing: a line it passes can
// still be refused for its module, FIP or action when it runs. Stores the
// module word (a view into line) and a heap reply, the error line or the
// empty text, in *reply (null only with MURN_CTL_NO_MEMORY); returns
// MURN_CTL_OK or MURN_CTL_ERROR.
int check_enable(std::string_view line, std::string_view &module_word, char **reply) noexcept;

// The lock every command runs under, for the console's fork handlers
// (server.cpp).
void lock_commands() noexcept;
void unlock_commands() noexcept;

}  // namespace murn::ctl
