// SPDX-License-Identifier: MIT
// Counting exactly what each arming saw. The counters never go back: an
// arming counts from bases, their values when it started them again, and a
// count is a counter minus its base. An evaluation counts only under the
// arming that judged it; a count made after the next arming took its bases
// would land in that arming. So each counting is a window that the console's
// next arming waits out:
//  - an occasion's window adds 1 to `entered`, then reads the options'
//    sequence; unchanged, the window is valid, and it closes by adding 1 to
//    `hits` (its count); changed, it takes its 1 back from `entered` and
//    counts nothing;
//  - a firing's window does the same with `firing`, `fired` and the epoch,
//    which only an arming moves (a disarming keeps the counts);
//  - an arming makes the sequence and the epoch odd, then waits until
//    entered == hits and firing == fired (read in that order), and only
//    then takes the bases.
// All of it sequentially consistent: either a window sees the odd count and
// backs out, or the arming sees its `entered` (or `firing`) and waits for it
// to close. A window is a few loads and stores and calls nothing, so the
// wait is short; a signal handler that interrupts one finds the console's
// FIPs rejecting its occasions (the thread's busy flag), so it cannot pause
// or sleep in one of them meanwhile.
//
// Waiting on a counter costs evaluation nothing while nobody waits: a waiter
// registers in `waiters` before it reads the counter, and a counter's
// increment reads `waiters` after it; both sequentially consistent, so
// either the waiter sees the new count or the incrementing thread sees the
// waiter and moves `events` on, which ends the waiter's sleep.
#include "counters.hpp"

#include "futex.hpp"
#include "pause.hpp"
#include "platform/lock.hpp"

namespace murn::ctl {

namespace {

constexpr auto seq_cst = std::memory_order_seq_cst;
constexpr auto relaxed = std::memory_order_relaxed;

void open_window(bool &busy) noexcept {
    busy = true;
    std::atomic_signal_fence(seq_cst);
}

void close_window(bool &busy) noexcept {
    std::atomic_signal_fence(seq_cst);
    busy = false;
}

void counted(FipState &fip) noexcept {
    if (fip.waiters.load(seq_cst) != 0) [[unlikely]] {
        wake_waiters(fip);
    }
}

}  // namespace

OccasionCount::OccasionCount(FipState &fip, std::uint32_t sequence, bool &busy) noexcept
    : fip_(fip), busy_(busy) {
    open_window(busy_);
    fip_.entered.fetch_add(1, seq_cst);
    valid_ = fip_.options.sequence.load(seq_cst) == sequence;
    if (!valid_) {
        fip_.entered.fetch_sub(1, seq_cst);
        close_window(busy_);
    }
}

OccasionCount::~OccasionCount() {
    if (valid_) {
        fip_.hits.fetch_add(1, seq_cst);
        close_window(busy_);
        counted(fip_);
    }
}

void count_firing(FipState &fip, std::uint32_t epoch, bool &busy) noexcept {
    open_window(busy);
    fip.firing.fetch_add(1, seq_cst);
    if (fip.epoch.load(seq_cst) != epoch) {
        fip.firing.fetch_sub(1, seq_cst);
        close_window(busy);
        return;
    }
    fip.fired.fetch_add(1, seq_cst);
    close_window(busy);
    counted(fip);
}

void restart_counters(FipState &fip) noexcept {
    fip.epoch.store(fip.epoch.load(relaxed) + 1, seq_cst);
    for (unsigned n = 0;; ++n) {
        const std::uintptr_t entered = fip.entered.load(seq_cst);
        const std::uintptr_t hits = fip.hits.load(seq_cst);
        const std::uintptr_t firing = fip.firing.load(seq_cst);
        const std::uintptr_t fired = fip.fired.load(seq_cst);
        if (entered == hits && firing == fired) {
            break;
        }
        back_off(n);
    }
    // With release: a reader of counts() that meets a new base also meets
    // the odd epoch on its second look.
    constexpr auto release = std::memory_order_release;
    fip.hits_base.store(fip.hits.load(relaxed), release);
    fip.fired_base.store(fip.fired.load(relaxed), release);
    fip.reached_base.store(fip.reached.load(relaxed), release);
    fip.draws_base.store(fip.draws.load(relaxed), release);
}

void finish_change(FipState &fip) noexcept {
    const std::uint32_t epoch = fip.epoch.load(relaxed);
    if ((epoch & 1u) != 0) {
        fip.epoch.store(epoch + 1, std::memory_order_release);
    }
    fip.options.sequence.store(fip.options.sequence.load(relaxed) + 1, std::memory_order_release);
}

void forget_countings(FipState &fip) noexcept {
    fip.entered.store(fip.hits.load(relaxed), relaxed);
    fip.firing.store(fip.fired.load(relaxed), relaxed);
}

void wake_waiters(FipState &fip) noexcept {
    fip.events.fetch_add(1, seq_cst);
    futex_wake_all(fip.events);
}

// The bases change only while the epoch is odd: read between two equal even
// epochs, a count and its base belong to one arming.
Counts counts(const FipState &fip) noexcept {
    for (unsigned n = 0;; ++n) {
        const std::uint32_t epoch = fip.epoch.load(std::memory_order_acquire);
        if ((epoch & 1u) == 0) {
            constexpr auto acquire = std::memory_order_acquire;
            const Counts c{fip.hits.load(seq_cst) - fip.hits_base.load(acquire),
                           fip.fired.load(seq_cst) - fip.fired_base.load(acquire), paused_now(fip)};
            if (fip.epoch.load(seq_cst) == epoch) {
                return c;
            }
        }
        back_off(n);
    }
}

WaitResult wait_for(FipState &fip, Counter counter, std::uint64_t n, std::chrono::milliseconds timeout) noexcept {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + timeout;
    fip.waiters.fetch_add(1, seq_cst);
    bool reached = false;
    for (;;) {
        const std::uint32_t events = fip.events.load(seq_cst);
        const Counts now = counts(fip);
        if ((counter == Counter::hits ? now.hits : now.fired) >= n) {
            reached = true;
            break;
        }
        const clock::time_point at = clock::now();
        if (at >= deadline) {
            break;
        }
        // Whole milliseconds, rounded up, so that the last sleep ends at or
        // after the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - at);
        futex_wait(fip.events, events, left);
    }
    fip.waiters.fetch_sub(1, seq_cst);
    return WaitResult{reached, counts(fip)};
}

}  // namespace murn::ctl
