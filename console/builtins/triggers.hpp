// SPDX-License-Identifier: MIT
// The built-in triggers and filters: the options of an arming as evaluation
// reads them, and the decisions they make (order and generator in
// builtins.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "builtins.hpp"
#include "caller_filter.hpp"
#include "thread_ids.hpp"

namespace murn::ctl {

// Which optional parts an arming sets (StoredOptions::present).
enum Present : std::uint32_t {
    has_arg1 = 1u << 0,  // has_arg1 << i for arg i + 1
    has_tid = 1u << 4,
    has_pid = 1u << 5,
    has_pause_timeout = 1u << 6,
    has_counting = 1u << 7,  // skip or every
    has_prob = 1u << 8,
    has_caller = 1u << 9,
    has_filters = 0xFu | has_tid | has_pid | has_caller,
};

// What an occasion's filters and triggers read of one arming: only the
// parts that the arming sets, as `present` says.
struct Triggers {
    std::uint32_t present = 0;
    std::uintptr_t args[4] = {};
    pid_t tid = 0;
    pid_t pid = 0;
    const char *caller = nullptr;
    std::uint64_t skip = 0;
    std::uint64_t every = 1;
    std::uint64_t seed = 0;
    std::uint32_t prob_millionths = prob_scale;
};

// Writes one arming's options (with the seed in use) for evaluations to
// read, within the console's change of the FIP's arming (its sequence odd).
void store_options(StoredOptions &stored, const ArmingOptions &options, std::uint64_t seed) noexcept;

// The parameters of the built-in actions, as an occasion takes them to its
// handler.
struct ActionParameters {
    int errno_value = 0;
    std::uint32_t sleep_ms = 0;
    std::optional<std::uint32_t> pause_timeout_ms;
    std::uint32_t short_bytes = 0;
};

// Evaluation's side, inline: it runs at every armed occasion. What it reads
// is whole only when the options' sequence was even before and is unchanged
// after (the caller looks).
namespace triggers_detail {

constexpr auto acquire = std::memory_order_acquire;

inline std::uint64_t load_u64(const std::atomic<std::uint32_t> (&halves)[2]) noexcept {
    return halves[0].load(acquire) | (std::uint64_t{halves[1].load(acquire)} << 32);
}

}  // namespace triggers_detail

// The triggers of the latest store_options. Read into the caller's object
// field by field: a copy of a whole object just written field by field would
// stall on store forwarding.
inline void load_triggers(const StoredOptions &stored, Triggers &triggers) noexcept {
    using namespace triggers_detail;
    const std::uint32_t present = stored.present.load(acquire);
    triggers.present = present;
    if ((present & has_filters) != 0) [[unlikely]] {
        for (int i = 0; i < 4; ++i) {
            triggers.args[i] = stored.args[i].load(acquire);
        }
        triggers.tid = stored.tid.load(acquire);
        triggers.pid = stored.pid.load(acquire);
        triggers.caller = stored.caller.load(acquire);
    }
    if ((present & has_counting) != 0) {
        triggers.skip = load_u64(stored.skip);
        triggers.every = load_u64(stored.every);
    }
    if ((present & has_prob) != 0) {
        triggers.seed = load_u64(stored.seed);
        triggers.prob_millionths = stored.prob_millionths.load(acquire);
    }
}

// The built-in actions' parameters of the latest store_options.
inline ActionParameters load_parameters(const StoredOptions &stored) noexcept {
    using triggers_detail::acquire;
    ActionParameters parameters;
    parameters.errno_value = stored.errno_value.load(acquire);
    parameters.sleep_ms = stored.sleep_ms.load(acquire);
    if ((stored.present.load(acquire) & has_pause_timeout) != 0) {
        parameters.pause_timeout_ms = stored.pause_timeout_ms.load(acquire);
    }
    parameters.short_bytes = stored.short_bytes.load(acquire);
    return parameters;
}

// Whether an occasion with these arguments, on this thread and process,
// passes the filters.
inline bool filters_pass(const Triggers &triggers, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                         std::uintptr_t arg4) noexcept {
    const std::uint32_t present = triggers.present;
    if ((present & has_filters) == 0) [[likely]] {
        return true;
    }
    const std::uintptr_t args[4] = {arg1, arg2, arg3, arg4};
    for (int i = 0; i < 4; ++i) {
        if ((present & (has_arg1 << i)) != 0 && triggers.args[i] != args[i]) {
            return false;
        }
    }
    if ((present & has_tid) != 0 && triggers.tid != current_tid()) {
        return false;
    }
    if ((present & has_caller) != 0 && !caller_in_object(arg4, triggers.caller)) {
        return false;
    }
    return (present & has_pid) == 0 || triggers.pid == current_pid();
}

// Whether an occasion that reached the triggers goes on to the action
// (skip, every, then the probability); counts the occasion and its draw,
// from the arming's bases: inside the occasion's counting (counters.hpp).
bool triggers_pass(FipState &fip, const Triggers &triggers) noexcept;

// Draw k of the generator seeded with `seed`.
std::uint64_t draw(std::uint64_t seed, std::uint32_t k) noexcept;

// A seed for an arming that gives none.
std::uint64_t fresh_seed() noexcept;

}  // namespace murn::ctl
