// SPDX-License-Identifier: MIT
// Whether the debug log at a process's path is that process's own. Process
// ids are reused, and a log stays after its process: the file at the path
// may be an earlier process's (older than this one), or another user's
// (left by a root run, say).
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace murn::ctl {

// Empty when the file `log` may be process pid's log, or when the process
// is gone and nothing can tell; else why it is another process's.
std::string foreign_log(const std::string &path, const struct stat &log, pid_t pid);

}  // namespace murn::ctl
