// SPDX-License-Identifier: MIT
// The console's commands, each run by the interpreter's command table
// (interpreter.cpp) under the command lock, with the words after its name;
// each replies and returns a MURN_CTL_* status. Each command first checks
// everything the library's operations would silently ignore, so that a
// refused command can name its problem and leave every record as it was;
// only then does it call the library, which keeps the final word on the
// records.
#pragma once

#include <cstdint>

#include "console/builtins/builtins.hpp"
#include "console/interpreter.hpp"
#include "console/reply.hpp"
#include "console/server/session_claims.hpp"
#include "targets.hpp"
#include "words.hpp"

namespace murn::ctl {

// Where a command comes from and whether it is only checked (a scenario's
// lines are checked, all of them, before any runs).
struct Context {
    SessionId session = 0;
    Effect effect = Effect::apply;
};

// Each command in the file of its name here; modules, show, stats, handler
// and images, which change nothing, in reports.cpp.
int run_modules(Words &words, Reply &reply, const Context &context) noexcept;
int run_show(Words &words, Reply &reply, const Context &context) noexcept;
int run_stats(Words &words, Reply &reply, const Context &context) noexcept;
int run_handler(Words &words, Reply &reply, const Context &context) noexcept;
int run_images(Words &words, Reply &reply, const Context &context) noexcept;
int run_enable(Words &words, Reply &reply, const Context &context) noexcept;
int run_disable(Words &words, Reply &reply, const Context &context) noexcept;
int run_wakeup(Words &words, Reply &reply, const Context &context) noexcept;
int run_help(Words &words, Reply &reply, const Context &context) noexcept;

// Checks a wait and leaves it pending: execute() waits once the command
// lock is released.
int run_wait(Words &words, Reply &reply, PendingWait &wait) noexcept;

// Disarms the FIP as the disable command does; no session owns it then.
void disarm(const Target &target, std::int32_t id) noexcept;

// A FIP's counters as stats and wait reply them.
void append_counts(Reply &reply, const Counts &c) noexcept;

}  // namespace murn::ctl
