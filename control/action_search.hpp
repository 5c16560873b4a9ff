// SPDX-License-Identifier: MIT
// Which action row a FIP's action id selects, the same for evaluation and
// for the console's checks.
#pragma once

#include <cstdint>

#include "murn.h"
#include "registry/module_table.hpp"

namespace murn {

// The first row of the table whose id is action_id: that row decides even
// when its handler is null. Null for none, or no table.
inline const fip_action_t *find_action(const ModuleTable &table, std::int32_t action_id) noexcept {
    if (table.actions == nullptr) {
        return nullptr;
    }
    for (std::int32_t i = 0; i < table.rows; ++i) {
        if (table.actions[i].id == action_id) {
            return &table.actions[i];
        }
    }
    return nullptr;
}

}  // namespace murn
