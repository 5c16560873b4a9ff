// SPDX-License-Identifier: MIT
// The walk over the root section and a module's FIP records. Inline, so that
// both libraries of the project that walk the records (libmurn.so and the
// console) reach the same process-wide bounds through the same code, and the
// injection point's scan stays a few instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "murn.h"
#include "platform/atomic_fields.hpp"
#include "record_layout.hpp"

// A library preloaded by murn-run --libc gives the process a module beside
// the walked section's: it answers, for the walked section's bounds, with
// one table (never moved, never freed) of copies of those root records
// followed by its own. Weak and unresolved without that library, whose
// module no image could otherwise add to a root section that another image
// holds. The same answer every time, so positions in it stay valid.
extern "C" __attribute__((weak, visibility("default"))) fip_root_t *murn_preload_root_records(
    fip_root_t *first, fip_root_t *last, std::size_t *count) noexcept;

namespace murn {

// The whole root records between two section bounds.
inline std::span<fip_root_t> root_records_between(std::uintptr_t first, std::uintptr_t last) noexcept {
    if (last <= first) {
        return {};
    }
    return {reinterpret_cast<fip_root_t *>(first), (last - first) / root_stride};
}

// The root records of the walked root section: whole records only, and
// the preloaded library's beside them when it is there.
inline std::span<fip_root_t> root_records() noexcept {
    if (murn_preload_root_records != nullptr) [[unlikely]] {
        std::size_t count = 0;
        fip_root_t *first = murn_preload_root_records(__start_dalk_fip_root, __stop_dalk_fip_root, &count);
        return {first, count};
    }
    return root_records_between(reinterpret_cast<std::uintptr_t>(__start_dalk_fip_root),
                                reinterpret_cast<std::uintptr_t>(__stop_dalk_fip_root));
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

}  // namespace murn
