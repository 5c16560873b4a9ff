// SPDX-License-Identifier: MIT
// One comparator function per module, so that the comparator finds its
// module's state without looking the name up: a fixed pool of functions,
// each bound at initialisation to one module state.
#pragma once

#include "fip_state.hpp"

namespace murn::ctl {

// The comparator libmurn.so is given for the module: the module's own from
// the pool, or, once the pool is used up, the one that looks the module up
// by name. The same for every initialisation of the module. Callers
// serialise the calls.
fip_comparator_fn comparator_for(ModuleState &module) noexcept;

}  // namespace murn::ctl
