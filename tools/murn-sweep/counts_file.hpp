// SPDX-License-Identifier: MIT
// Reading back the counts file of one run of murn-run --counts.
#pragma once

#include <string>

#include "model.hpp"

namespace murn::sweep {

// The FIPs' counts, their call sites and the load map they were taken in,
// and the program's end as murn-run noted it, into `ending`; nothing when
// the file is missing (a program that never ran, or that a signal or the
// sweep ended, writes no counts).
void read_counts(const std::string &path, Ending &ending);

}  // namespace murn::sweep
