// SPDX-License-Identifier: MIT
// A FIP's hits and fired counters, as evaluation moves them.
#pragma once

#include <atomic>
#include <cstdint>

#include "fip_state.hpp"

namespace murn::ctl {

// One more on `counter` (fip.hits or fip.fired). Wakes the FIP's waiters,
// which costs a system call only while someone waits.
void count(FipState &fip, std::atomic<std::uintptr_t> &counter) noexcept;

// Sets both counters, and the triggers' occasion and draw counts, to 0.
void reset_counters(FipState &fip) noexcept;

}  // namespace murn::ctl
