// SPDX-License-Identifier: MIT
#include "triggers.hpp"

#include <atomic>
#include <ctime>
#include <sys/random.h>

#include "thread_ids.hpp"

namespace murn::ctl {

namespace {

enum Present : std::uint32_t {
    has_arg1 = 1u << 0,  // has_arg1 << i for arg i + 1
    has_tid = 1u << 4,
    has_pid = 1u << 5,
    has_pause_timeout = 1u << 6,
};

void store_u64(std::atomic<std::uint32_t> (&halves)[2], std::uint64_t value) noexcept {
    halves[0].store(static_cast<std::uint32_t>(value), std::memory_order_relaxed);
    halves[1].store(static_cast<std::uint32_t>(value >> 32), std::memory_order_relaxed);
}

std::uint64_t load_u64(const std::atomic<std::uint32_t> (&halves)[2]) noexcept {
    return halves[0].load(std::memory_order_relaxed) |
           (std::uint64_t{halves[1].load(std::memory_order_relaxed)} << 32);
}

ArmingOptions read_fields(const StoredOptions &stored) noexcept {
    ArmingOptions options;
    const std::uint32_t present = stored.present.load(std::memory_order_relaxed);
    options.skip = load_u64(stored.skip);
    options.every = load_u64(stored.every);
    options.seed = load_u64(stored.seed);
    options.prob_millionths = stored.prob_millionths.load(std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i) {
        if ((present & (has_arg1 << i)) != 0) {
            options.args[i] = stored.args[i].load(std::memory_order_relaxed);
        }
    }
    if ((present & has_tid) != 0) {
        options.tid = stored.tid.load(std::memory_order_relaxed);
    }
    if ((present & has_pid) != 0) {
        options.pid = stored.pid.load(std::memory_order_relaxed);
    }
    options.errno_value = stored.errno_value.load(std::memory_order_relaxed);
    options.sleep_ms = stored.sleep_ms.load(std::memory_order_relaxed);
    if ((present & has_pause_timeout) != 0) {
        options.pause_timeout_ms = stored.pause_timeout_ms.load(std::memory_order_relaxed);
    }
    return options;
}

}  // namespace

// Writers are serialised by the console's commands; readers retry while a
// write is under way or happened during their read.
void store_options(StoredOptions &stored, const ArmingOptions &options, std::uint64_t seed) noexcept {
    const std::uint32_t sequence = stored.sequence.load(std::memory_order_relaxed);
    stored.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::uint32_t present = 0;
    for (int i = 0; i < 4; ++i) {
        present |= options.args[i] ? has_arg1 << i : 0u;
        stored.args[i].store(options.args[i].value_or(0), std::memory_order_relaxed);
    }
    present |= (options.tid ? has_tid : 0u) | (options.pid ? has_pid : 0u) |
               (options.pause_timeout_ms ? has_pause_timeout : 0u);
    stored.present.store(present, std::memory_order_relaxed);
    store_u64(stored.skip, options.skip);
    store_u64(stored.every, options.every < 1 ? 1 : options.every);
    store_u64(stored.seed, seed);
    stored.prob_millionths.store(options.prob_millionths, std::memory_order_relaxed);
    stored.tid.store(options.tid.value_or(0), std::memory_order_relaxed);
    stored.pid.store(options.pid.value_or(0), std::memory_order_relaxed);
    stored.errno_value.store(options.errno_value, std::memory_order_relaxed);
    stored.sleep_ms.store(options.sleep_ms, std::memory_order_relaxed);
    stored.pause_timeout_ms.store(options.pause_timeout_ms.value_or(0), std::memory_order_relaxed);
    stored.sequence.store(sequence + 2, std::memory_order_release);
}

ArmingOptions load_options(const StoredOptions &stored) noexcept {
    for (;;) {
        const std::uint32_t before = stored.sequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            const ArmingOptions options = read_fields(stored);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (stored.sequence.load(std::memory_order_relaxed) == before) {
                return options;
            }
        }
    }
}

bool filters_pass(const ArmingOptions &options, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                  std::uintptr_t arg4) noexcept {
    const std::uintptr_t args[4] = {arg1, arg2, arg3, arg4};
    for (int i = 0; i < 4; ++i) {
        if (options.args[i] && *options.args[i] != args[i]) {
            return false;
        }
    }
    if (options.tid && *options.tid != current_tid()) {
        return false;
    }
    return !options.pid || *options.pid == current_pid();
}

bool triggers_pass(FipState &fip, const ArmingOptions &options) noexcept {
    if (options.skip != 0 || options.every > 1) {
        const std::uint64_t n = fip.reached.fetch_add(1, std::memory_order_relaxed);
        if (n < options.skip || (n - options.skip + 1) % options.every != 0) {
            return false;
        }
    }
    if (options.prob_millionths >= prob_scale) {
        return true;
    }
    const std::uint32_t k = fip.draws.fetch_add(1, std::memory_order_relaxed);
    return draw(*options.seed, k) % prob_scale < options.prob_millionths;
}

// splitmix64 at position k + 1 of the sequence that starts at seed.
std::uint64_t draw(std::uint64_t seed, std::uint32_t k) noexcept {
    // The multiplication jumps straight to the state for k, so threads share only the draw
    // counter; unsigned wraparound is part of the generator.
    std::uint64_t z = seed + (std::uint64_t{k} + 1) * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::uint64_t fresh_seed() noexcept {
    std::uint64_t seed = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the kernel's random pool is not
    // ready; a failed or short read falls through to the clock.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
        return seed;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The stack address helps separate threads that read the same time.
    return draw(static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec),
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&seed)));
}

}  // namespace murn::ctl
