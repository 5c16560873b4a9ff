// SPDX-License-Identifier: MIT
// Waiting on a counter without costing evaluation anything while nobody
// waits: a waiter registers in `waiters` before it reads the counter, and a
// counter's increment reads `waiters` after it; both sequentially
// consistent, so either the waiter sees the new count or the incrementing
// thread sees the waiter and moves `events` on, which ends the waiter's
// sleep.
#include "counters.hpp"

#include "builtins.hpp"
#include "futex.hpp"
#include "pause.hpp"

namespace murn::ctl {

void wake_waiters(FipState &fip) noexcept {
    fip.events.fetch_add(1, std::memory_order_seq_cst);
    futex_wake_all(fip.events);
}

void reset_counters(FipState &fip) noexcept {
    fip.hits.store(0, std::memory_order_relaxed);
    fip.fired.store(0, std::memory_order_relaxed);
    fip.reached.store(0, std::memory_order_relaxed);
    fip.draws.store(0, std::memory_order_relaxed);
}

Counts counts(const FipState &fip) noexcept {
    return Counts{fip.hits.load(std::memory_order_relaxed), fip.fired.load(std::memory_order_relaxed),
                  paused_now(fip)};
}

WaitResult wait_for(FipState &fip, Counter counter, std::uint64_t n, std::chrono::milliseconds timeout) noexcept {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + timeout;
    const std::atomic<std::uintptr_t> &watched = counter == Counter::hits ? fip.hits : fip.fired;
    fip.waiters.fetch_add(1, std::memory_order_seq_cst);
    bool reached = false;
    for (;;) {
        const std::uint32_t events = fip.events.load(std::memory_order_seq_cst);
        if (watched.load(std::memory_order_seq_cst) >= n) {
            reached = true;
            break;
        }
        const clock::time_point now = clock::now();
        if (now >= deadline) {
            break;
        }
        // Whole milliseconds, rounded up, so that the last sleep ends at or
        // after the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        futex_wait(fip.events, events, left);
    }
    fip.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return WaitResult{reached, counts(fip)};
}

}  // namespace murn::ctl
