// SPDX-License-Identifier: MIT
// Arming, disarming and the taking of a firing change several fields of a FIP
// record together (armed flag, action, repeat count), which one atomic
// operation cannot do. They take the record's lock, one of a small set shared
// by address; readers that look at one field (the injection point's check,
// the scan, reports) stay lock-free.
#pragma once

#include "murn.h"
#include "platform/lock.hpp"

#include <cstddef>

namespace murn {

inline constexpr std::size_t record_lock_count = 64;  // a power of two

// Which of the locks guards fip.
std::size_t record_lock_index(const fip_entry_t *fip) noexcept;

Mutex &record_lock(const fip_entry_t *fip) noexcept;

}  // namespace murn
