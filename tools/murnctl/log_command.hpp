// SPDX-License-Identifier: MIT
// murnctl's log command, "PID log [--follow]" or "log [--follow] FILE": its
// words checked and the log printed by murnctl itself.
#pragma once

#include "options.hpp"

namespace murn::ctl {

// Whether the words ask for a log: "log ..." or "PID log ...".
bool is_log_request(const Options &options);

// "log [--follow]" of process pid, or "log [--follow] FILE": murnctl reads
// the file itself, the console is not asked.
int run_log(const Options &options);

}  // namespace murn::ctl
