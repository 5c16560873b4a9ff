// SPDX-License-Identifier: MIT
// Reading back the backtraces file of one run of murn-run --backtraces
// (tools/common/backtrace_lines.hpp): the program's records, whole ones
// only.
#pragma once

#include <string>

#include "model.hpp"

namespace murn::sweep {

// The program's process id and the records of its threads, into `ending`.
void read_backtraces(const std::string &path, Ending &ending);

// Whether every thread a dump signalled has written its record (the
// first dump's count), so that a hung run can be killed.
bool dump_complete(const std::string &path);

}  // namespace murn::sweep
