// SPDX-License-Identifier: MIT
// murnctl's reading of a debug log: the file holds entries one after the
// other with no separator, each starting with its source's tag; murnctl
// prints one entry per line and leaves the file as it is.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace murn::ctl {

// Prints the log at path. With `writer`, the process whose log it is: a
// file that is another process's (log_owner.hpp) is refused. With follow,
// goes on printing the entries written after it, until interrupted or,
// with `writer`, that process has ended. Returns 0, or 2 with error set
// when the file cannot be read or is refused.
int print_log(const std::string &path, bool follow, std::optional<pid_t> writer, std::string &error);

// The debug log of process pid.
std::string log_path_of(long pid);

}  // namespace murn::ctl
