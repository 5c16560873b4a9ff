// SPDX-License-Identifier: MIT
// The walk over the root section and a module's FIP records. Header-only so
// that every library of the project that walks the records (libmurn.so and the
// console) reaches the same process-wide bounds through the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "murn.h"
#include "record_access.hpp"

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

// The root records of the walked root section: whole records only.
inline std::span<fip_root_t> root_records() noexcept {
    const auto first = reinterpret_cast<std::uintptr_t>(__start_dalk_fip_root);
    const auto last = reinterpret_cast<std::uintptr_t>(__stop_dalk_fip_root);
    if (last <= first) {
        return {};
    }
    return {__start_dalk_fip_root, (last - first) / root_stride};
}

// Number of FIP records between a module's bounds: the byte distance taken as
// a signed 32-bit value, divided by the stride (negative when end < start).
inline std::int32_t count_fips(const fip_root_t &root) noexcept {
    const auto distance = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(root.fip_end) -
                                                     reinterpret_cast<std::uintptr_t>(root.fip_start));
    return static_cast<std::int32_t>(distance) / static_cast<std::int32_t>(entry_stride);
}

// The record at index i (0-based) from the module's fip_start.
inline fip_entry_t *entry_at(const fip_root_t &root, std::int32_t index) noexcept {
    return root.fip_start + index;
}

// The module's FIP records as its root record counts them now.
inline std::span<fip_entry_t> fip_records(fip_root_t &root) noexcept {
    const std::int32_t n = relaxed_load(root.num_fips);
    if (n <= 0 || root.fip_start == nullptr) {
        return {};
    }
    return {root.fip_start, static_cast<std::size_t>(n)};
}

// First root record whose name equals `name` over at most 64 characters.
inline fip_root_t *find_module_in(std::span<fip_root_t> roots, const char *name) noexcept {
    if (name == nullptr) {
        return nullptr;
    }
    for (fip_root_t &root : roots) {
        if (std::strncmp(root.name, name, module_name_size) == 0) {
            return &root;
        }
    }
    return nullptr;
}

}  // namespace murn
