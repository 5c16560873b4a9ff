// SPDX-License-Identifier: MIT
// A count of armed records per module, so that an injection point of a module
// with nothing armed answers without reading its records. armed_counts.cpp
// states when a count is trusted.
#pragma once

#include <cstddef>
#include <span>

#include "murn.h"

namespace murn {

// Bytes of storage, 16-byte aligned, that the counts of `roots` root records
// take: a tally of 16 bytes and an index of 4 bytes per record.
constexpr std::size_t armed_counts_size(std::size_t roots) noexcept {
    return roots * 16 + ((roots * 4 + 15) & ~std::size_t{15});
}

// Seeds the counts of the walked root section from the records as they are,
// in zero-filled storage of armed_counts_size(roots.size()) bytes that stays
// for the life of the process. Once, when the name index is built; takes every
// stripe of the frames.
void seed_armed_counts(std::span<fip_root_t> roots, void *storage) noexcept;

// True when no record that an injection point's scan of root would visit is
// armed: the scan may be skipped. False when it may have to be made.
bool nothing_armed(const fip_root_t &root) noexcept;

// Under fip's stripe, by the only writers of armed flags: before a store that
// arms a disarmed record, and after one that disarms an armed record.
void armed_flag_rising(const fip_entry_t &fip) noexcept;
void armed_flag_fallen(const fip_entry_t &fip) noexcept;

}  // namespace murn
