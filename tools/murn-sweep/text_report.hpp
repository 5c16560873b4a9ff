// SPDX-License-Identifier: MIT
// The report on standard output: the baseline, a table of the runs, the
// summary by outcome, how to repeat each crashed or hung run, and the FIPs
// the baseline never reached.
#pragma once

#include <cstdio>

#include "model.hpp"

namespace murn::sweep {

void write_text_report(std::FILE *out, const Sweep &sweep);

}  // namespace murn::sweep
