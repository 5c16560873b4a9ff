// SPDX-License-Identifier: MIT
// The processes of one run, found in /proc: those whose chain of parents
// reaches the run's keeper, and, where the keeper cannot be the subreaper
// of what the run leaves (orphans then go to the system's init), those whose
// environment carries the run's mark.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace murn::sweep {

struct RunProcess {
    pid_t pid = 0;
    pid_t group = 0;  // its process group
};

// The live processes of the keeper's run (zombies left out; the keeper
// itself too). With a mark ("NAME=value"), also every process of this user
// whose environment holds that entry.
std::vector<RunProcess> run_processes(pid_t keeper, const std::string &mark);

}  // namespace murn::sweep
