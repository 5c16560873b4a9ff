// SPDX-License-Identifier: MIT
// The command interpreter inside the console library, shared by
// murn_ctl_exec and the control socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/builtins/builtins.hpp"
#include "reply.hpp"
#include "console/server/session_claims.hpp"

namespace murn::ctl {

// Runs one command line (its line break optional; it may hold any bytes,
// NUL included, which the interpreter refuses). Returns a MURN_CTL_* status
// and hands a heap reply to *reply (null only with MURN_CTL_NO_MEMORY). A
// wait blocks the caller without holding the command lock; with `cancel`,
// it ends early (refused) once *cancel is set, noticed within 100 ms.
// `session` is the control-socket connection the line came from, 0 for none.
int execute(std::string_view line, char **reply, const std::atomic<bool> *cancel = nullptr,
            SessionId session = 0) noexcept;

// Applies a scenario's text as "apply" does (scenario.hpp), with the reply
// handed over as execute does.
int execute_scenario(std::string_view text, char **reply, const std::atomic<bool> *cancel,
                     SessionId session) noexcept;

// N when the line is "apply - N", the control socket's form of apply whose N
// lines follow it; nullopt for any other line.
std::optional<std::size_t> incoming_scenario(std::string_view line) noexcept;

// Whether the line's first word names one of the console's commands.
bool starts_with_command(std::string_view line) noexcept;

// Whether the line is a command that may block its caller for long (wait,
// apply).
bool may_block(std::string_view line) noexcept;

// Disarms the FIPs that the connection armed with scope=session and still
// owns, under the command lock.
void end_session(SessionId session) noexcept;

// A wait checked under the command lock, to be waited for outside it. The
// FIP's state is never freed, so it stays valid without the lock.
struct PendingWait {
    FipState *fip = nullptr;
    char name[module_name_size] = {};
    Counter counter = Counter::fired;
    std::uint64_t n = 1;
    std::chrono::milliseconds timeout{0};
};

// What a scenario line asks: only its checks, or its effect too.
enum class Effect { check, apply };

// One line of a scenario (without its line break), for a caller holding the
// command lock (lock_commands): an enable, disable or wakeup, checked and,
// with Effect::apply, run; a wait, checked and left in `wait` for
// finish_wait once the lock is released. Any other command is refused.
int scenario_line(std::string_view line, Effect effect, SessionId session, Reply &reply,
                  PendingWait &wait) noexcept;

// Waits for a wait that scenario_line left pending, holding no lock, and
// replies as the wait command does.
int finish_wait(const PendingWait &wait, Reply &reply, const std::atomic<bool> *cancel) noexcept;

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
