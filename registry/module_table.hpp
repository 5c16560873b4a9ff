// SPDX-License-Identifier: MIT
// What fip_module_init stores for a module and evaluation reads together.
#pragma once

#include <cstdint>

#include "murn.h"

namespace murn {

// A module's action table, its row count and its comparator.
struct ModuleTable {
    const fip_action_t *actions;
    std::int32_t rows;
    fip_comparator_fn comparator;
};

}  // namespace murn
