// SPDX-License-Identifier: MIT
// murnctl -H HOST: its options checked, and the command, the session, the
// list or the log run on HOST through ssh and the murnctl there.
#pragma once

#include "options.hpp"

namespace murn::ctl {

// -H HOST: the command, or the session, over ssh and the remote murnctl's
// bridge, spoken here as over a local socket.
int run_remote(const Options &options);

}  // namespace murn::ctl
