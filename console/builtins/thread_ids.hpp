// SPDX-License-Identifier: MIT
// The calling thread's and process's ids for the tid= and pid= filters,
// without a system call per occasion.
#pragma once

#include <sys/types.h>

namespace murn::ctl {

// Registers the fork handler the cached ids rely on; once, before the first
// look (murn_ctl_module_init does it).
void follow_forks() noexcept;

pid_t current_tid() noexcept;
pid_t current_pid() noexcept;

}  // namespace murn::ctl
