// SPDX-License-Identifier: MIT
// The report on standard output: the baseline, a line per FIP (its call
// sites, occasions, runs and their outcomes), with --runs a row per run,
// the summary by outcome, a warning for FIPs whose occasions were only
// sampled, each crash and hang signature once with its frames and a
// command that repeats it, and the FIPs the baseline never reached.
#pragma once

#include <cstdio>

#include "model.hpp"

namespace murn::sweep {

void write_text_report(std::FILE *out, const Sweep &sweep);

}  // namespace murn::sweep
