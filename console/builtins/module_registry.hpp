// SPDX-License-Identifier: MIT
// The console's states of the modules initialised through
// murn_ctl_module_init, found by name in constant time.
#pragma once

#include "fip_state.hpp"

namespace murn::ctl {

// The state of the module that `name` names (as libmurn.so's lookup matches
// names: over at most 64 characters), or null. Lock-free, allocation-free:
// the console's comparator calls it at every occasion.
ModuleState *find_module_state(const char *name) noexcept;

// The state of root, created with its FIP states on the first call (which
// also sizes the index from the root section); null when no memory could be
// had. Callers serialise the calls.
ModuleState *register_module(fip_root_t &root) noexcept;

}  // namespace murn::ctl
