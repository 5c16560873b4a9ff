// SPDX-License-Identifier: MIT
#include "record_lock.hpp"

#include <cstddef>
#include <cstdint>

namespace murn {

namespace {

Mutex record_locks[record_lock_count];

}  // namespace

std::size_t record_lock_index(const fip_entry_t *fip) noexcept {
    // Records are 32-byte aligned: the low bits carry no information.
    return (reinterpret_cast<std::uintptr_t>(fip) / alignof(fip_entry_t)) % record_lock_count;
}

Mutex &record_lock(const fip_entry_t *fip) noexcept {
    return record_locks[record_lock_index(fip)];
}

}  // namespace murn
