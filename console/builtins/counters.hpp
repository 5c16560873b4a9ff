// SPDX-License-Identifier: MIT
// A FIP's hits and fired counters, as evaluation moves them.
#pragma once

#include <atomic>
#include <cstdint>

#include "fip_state.hpp"

namespace murn::ctl {

// Wakes the threads waiting on one of the FIP's counters.
void wake_waiters(FipState &fip) noexcept;

// One more on `counter` (fip.hits or fip.fired). Wakes the FIP's waiters,
// which costs a system call only while someone waits (counters.cpp says why
// none is missed).
inline void count(FipState &fip, std::atomic<std::uintptr_t> &counter) noexcept {
    counter.fetch_add(1, std::memory_order_seq_cst);
    if (fip.waiters.load(std::memory_order_seq_cst) != 0) [[unlikely]] {
        wake_waiters(fip);
    }
}

// Sets both counters, and the triggers' occasion and draw counts, to 0.
void reset_counters(FipState &fip) noexcept;

}  // namespace murn::ctl
