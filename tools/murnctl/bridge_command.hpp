// SPDX-License-Identifier: MIT
// murnctl --bridge PID: the process's control socket found, connected and
// relayed on standard input and output.
#pragma once

#include "options.hpp"

namespace murn::ctl {

// --bridge PID: the socket of process PID, relayed on standard input and
// output.
int run_bridge(const Options &options);

}  // namespace murn::ctl
