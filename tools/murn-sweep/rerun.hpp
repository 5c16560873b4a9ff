// SPDX-License-Identifier: MIT
// murn-sweep --rerun REPORT.json RUN: one run of a JSON report again, as the
// sweep ran it (its arming, the program by the same path, in a fresh copy of
// the report's --copy-dir), with the terminal: the program's output shown,
// its input the sweep's, optionally under a debugger (--under).
#pragma once

#include "model.hpp"

namespace murn::sweep {

// murn-run's exit status (the program's, or the tool's under --under), or 2
// when the run cannot be had or started.
int rerun(const Options &options);

}  // namespace murn::sweep
