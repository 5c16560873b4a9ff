// SPDX-License-Identifier: MIT
// murnctl -l: the processes that serve a control socket, listed, and the
// socket directories of processes that are gone taken away.
#pragma once

#include "options.hpp"

namespace murn::ctl {

// -l, which takes nothing else (a usage error otherwise): the list on
// standard output.
int run_list(const Options &options);

}  // namespace murn::ctl
