// SPDX-License-Identifier: MIT
// The options are a sequence lock without fences (which ThreadSanitizer does
// not follow), whose count the console's change of arming makes odd before
// store_options and even once libmurn.so's arming changed too: the writer
// stores every field with release after making the count odd, so a reader
// whose acquire load meets one of the new values also meets the changed
// count on its second look (the occasion's counting, counters.hpp), and
// refuses the occasion.
#include "triggers.hpp"

#include <atomic>
#include <ctime>
#include <sys/random.h>

namespace murn::ctl {

namespace {

constexpr auto release = std::memory_order_release;

void store_u64(std::atomic<std::uint32_t> (&halves)[2], std::uint64_t value) noexcept {
    halves[0].store(static_cast<std::uint32_t>(value), release);
    halves[1].store(static_cast<std::uint32_t>(value >> 32), release);
}

}  // namespace

// Writers are serialised by the console's commands.
void store_options(StoredOptions &stored, const ArmingOptions &options, std::uint64_t seed) noexcept {
    std::uint32_t present = 0;
    for (int i = 0; i < 4; ++i) {
        present |= options.args[i] ? has_arg1 << i : 0u;
        stored.args[i].store(options.args[i].value_or(0), release);
    }
    present |= (options.tid ? has_tid : 0u) | (options.pid ? has_pid : 0u) | (options.caller ? has_caller : 0u) |
               (options.pause_timeout_ms ? has_pause_timeout : 0u) |
               (options.skip != 0 || options.every > 1 ? has_counting : 0u) |
               (options.prob_millionths < prob_scale ? has_prob : 0u);
    stored.present.store(present, release);
    store_u64(stored.skip, options.skip);
    store_u64(stored.every, options.every < 1 ? 1 : options.every);
    store_u64(stored.seed, seed);
    stored.prob_millionths.store(options.prob_millionths, release);
    stored.tid.store(options.tid.value_or(0), release);
    stored.pid.store(options.pid.value_or(0), release);
    stored.errno_value.store(options.errno_value, release);
    stored.sleep_ms.store(options.sleep_ms, release);
    stored.pause_timeout_ms.store(options.pause_timeout_ms.value_or(0), release);
    stored.short_bytes.store(options.short_bytes, release);
    stored.caller.store(options.caller, release);
}

bool triggers_pass(FipState &fip, const Triggers &triggers) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    if ((triggers.present & has_counting) != 0) {
        const std::uint64_t n = fip.reached.fetch_add(1, relaxed) - fip.reached_base.load(relaxed);
        if (n < triggers.skip || (n - triggers.skip + 1) % triggers.every != 0) {
            return false;
        }
    }
    if ((triggers.present & has_prob) == 0) {
        return true;
    }
    const std::uint32_t k = fip.draws.fetch_add(1, relaxed) - fip.draws_base.load(relaxed);
    return draw(triggers.seed, k) % prob_scale < triggers.prob_millionths;
}

// splitmix64 at position k + 1 of the sequence that starts at seed.
std::uint64_t draw(std::uint64_t seed, std::uint32_t k) noexcept {
    std::uint64_t z = seed + (std::uint64_t{k} + 1) * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::uint64_t fresh_seed() noexcept {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
        return seed;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return draw(static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec),
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&seed)));
}

}  // namespace murn::ctl
