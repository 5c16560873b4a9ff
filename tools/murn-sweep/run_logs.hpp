// SPDX-License-Identifier: MIT
// The programs' debug logs in a sweep: every run's is off (murn-run --log
// off: nothing of the sweep stays in /log), unless --keep-logs keeps those
// of the runs that failed, crashed or hung, or of all; then every run has
// its log, and those not kept are removed when the run is judged.
#pragma once

#include <string>
#include <vector>

#include "model.hpp"

namespace murn::sweep {

// murn-run's options for the log of a run, or of the baseline.
std::vector<std::string> log_options(KeptLogs kept, bool baseline);

// Whether a run of this outcome keeps its log.
bool keeps_log(KeptLogs kept, Outcome outcome);

// The log a run noted: kept, its path when the file is there; else the file
// removed (when it is a regular file of this user's) and empty.
std::string keep_or_remove(const std::string &path, bool keep);

}  // namespace murn::sweep
