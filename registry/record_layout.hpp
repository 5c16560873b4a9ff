// SPDX-License-Identifier: MIT
// The records' strides and the sizes of their text fields, as every walk,
// index and report of the project relies on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "murn.h"

namespace murn {

// Records lie back to back in their sections: every walk and index rests on it.
inline constexpr std::size_t root_stride = sizeof(fip_root_t);
inline constexpr std::size_t entry_stride = sizeof(fip_entry_t);
inline constexpr std::size_t action_stride = sizeof(fip_action_t);
inline constexpr std::size_t module_name_size = sizeof(fip_root_t::name);
inline constexpr std::size_t description_size = sizeof(fip_entry_t::description);
inline constexpr std::size_t action_name_size = sizeof(fip_action_t::name);

static_assert(root_stride % alignof(fip_root_t) == 0);
static_assert(entry_stride % alignof(fip_entry_t) == 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(root_stride == 96 && entry_stride == 160 && action_stride == 72);
#endif

}  // namespace murn
