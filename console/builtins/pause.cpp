// SPDX-License-Identifier: MIT
// The pause word holds a release generation (high 16 bits) and the threads
// paused in it (low 16). Pausing adds one to the count and sleeps on the
// word until the generation moves; a release moves it on and empties the
// count in one exchange, so the count it replaced is exactly the threads it
// released. A thread that leaves by itself (timeout, disarmed record) takes
// itself off the count only while its generation still stands.
#include "pause.hpp"

#include <algorithm>
#include <chrono>

#include "builtins.hpp"
#include "futex.hpp"
#include "platform/atomic_fields.hpp"

namespace murn::ctl {

namespace {

constexpr std::uint32_t count_mask = 0xFFFFu;
constexpr std::uint32_t generation_step = 0x10000u;
constexpr std::chrono::milliseconds disarm_check{100};

std::uint32_t generation_of(std::uint32_t word) noexcept {
    return word & ~count_mask;
}

// Joins the current generation; false when the count is full.
bool join(FipState &fip, std::uint32_t &generation) noexcept {
    std::uint32_t word = fip.pause.load(std::memory_order_relaxed);
    do {
        if ((word & count_mask) == count_mask) {
            return false;
        }
    } while (!fip.pause.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    generation = generation_of(word);
    return true;
}

void leave(FipState &fip, std::uint32_t generation) noexcept {
    std::uint32_t word = fip.pause.load(std::memory_order_relaxed);
    while (generation_of(word) == generation &&
           !fip.pause.compare_exchange_weak(word, word - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

}  // namespace

void pause_here(const Occasion &occasion) noexcept {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    FipState &fip = *occasion.fip;
    const std::optional<std::uint32_t> timeout_ms = occasion.parameters.pause_timeout_ms;
    std::uint32_t generation = 0;
    const bool joined = join(fip, generation);
    count_fired(occasion);
    if (!joined) {
        return;
    }
    for (;;) {
        const std::uint32_t word = fip.pause.load(std::memory_order_acquire);
        if (generation_of(word) != generation) {
            return;  // released, and taken off the count by the release
        }
        if (relaxed_load(fip.record->enabled) == 0) {
            break;
        }
        std::chrono::milliseconds nap = disarm_check;
        if (timeout_ms) {
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
            const std::chrono::milliseconds timeout{*timeout_ms};
            if (passed >= timeout) {
                break;
            }
            nap = std::min(nap, timeout - passed);
        }
        futex_wait(fip.pause, word, nap);
    }
    leave(fip, generation);
}

std::uint32_t paused_now(const FipState &fip) noexcept {
    return fip.pause.load(std::memory_order_relaxed) & count_mask;
}

unsigned wake(FipState &fip) noexcept {
    std::uint32_t word = fip.pause.load(std::memory_order_relaxed);
    while (!fip.pause.compare_exchange_weak(word, generation_of(word) + generation_step, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
    }
    if ((word & count_mask) != 0) {
        futex_wake_all(fip.pause);
    }
    return word & count_mask;
}

}  // namespace murn::ctl
