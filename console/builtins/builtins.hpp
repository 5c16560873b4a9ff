// SPDX-License-Identifier: MIT
// The built-in triggers, actions and counters of modules initialised through
// murn_ctl_module_init: what the console's commands call once they have
// parsed and checked their words. Nothing here parses text.
//
// An armed occasion of such a module's FIP meets, in this order:
//  1. the filters (arg1..arg4, tid, pid, caller): an occasion filtered out is
//     rejected and counted in hits only;
//  2. the client's comparator, if any: a rejection is counted in hits only;
//  3. the count of hits;
//  4. the triggers: the first `skip` occasions pass by; of the rest the
//     every-th, 2*every-th, ... go on; each of those passes the probability;
//  5. what is left runs the FIP's action (libmurn.so's repeat count counts
//     those runs, and `fired` counts them).
// A FIP armed without options behaves as it would after fip_module_init.
// Each occasion is judged under one arming of the console's, which counts it
// and whose action it runs: one that meets a change of arming (begins
// before it, reaches the count after it began) is refused, and libmurn.so
// admits an evaluation only under the arming its comparator ran under.
//
// Probability: draw k (k = 0, 1, ... from the arming) passes when
// splitmix64(seed + (k + 1) * 0x9E3779B97F4A7C15) % 1000000 is below P in
// millionths, computed in 64-bit integers: the same seed over the same
// occasions fires at the same occasions on every target. Several threads
// reaching the triggers together share that one sequence of draws, each
// taking the next index: which thread gets which draw depends on timing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "fip_state.hpp"

namespace murn::ctl {

// What one arming sets, already checked by the caller.
struct ArmingOptions {
    std::uint64_t skip = 0;                     // >= 0
    std::uint64_t every = 1;                    // >= 1
    std::uint32_t prob_millionths = prob_scale; // 1 ..= prob_scale; prob_scale: no draw
    std::optional<std::uint64_t> seed;          // without one, prepare_arming draws one
    std::optional<std::uintptr_t> args[4];      // arg1..arg4 must equal these
    std::optional<pid_t> tid;                   // only this thread (gettid)
    std::optional<pid_t> pid;                   // only this process (after fork, say)
    const char *caller = nullptr;               // only calls from this object: arg4 lies in it (interned)
    // Parameters of the built-in actions; each is used by its action only.
    int errno_value = 0;                          // errno
    std::uint32_t sleep_ms = 0;                   // sleep
    std::optional<std::uint32_t> pause_timeout_ms;  // pause; none: until released
    std::uint32_t short_bytes = 0;                // short; 0: the injection point's default
};

// The module's console state, or null when the module's latest
// initialisation did not go through murn_ctl_module_init (never initialised,
// or initialised with fip_module_init since).
ModuleState *module_state(const char *module) noexcept;

// FIP `id` of that module (1..fip_count), or null as above or out of range.
FipState *fip_state(const char *module, std::int32_t id) noexcept;
FipState *fip_state(ModuleState &module, std::int32_t id) noexcept;

// The id of the first row of the module's current table named `name` (the
// client's rows come first, so a client row named like a built-in keeps the
// name), or nullopt.
std::optional<std::int32_t> action_by_name(const ModuleState &module, std::string_view name) noexcept;

// Which built-in action an action id runs in the module's current table, or
// nullopt for a client's row or an id the table lacks.
std::optional<Builtin> builtin_of(const ModuleState &module, std::int32_t action_id) noexcept;

// The id of a built-in action's row in the module's current table, or
// nullopt before the module has one.
std::optional<std::int32_t> builtin_id(const ModuleState &module, Builtin action) noexcept;

// A built-in action's row name ("fail", "errno", "sleep", "pause", "abort", "log",
// "short", "eintr").
std::string_view builtin_name(Builtin action) noexcept;

// The console's change of a FIP's arming brackets libmurn.so's: an occasion
// that meets it is refused and counted by no arming.
//
// Before fip_enable: begins the change, starts the counters again from 0
// (once the countings of the previous arming are over), stores the options
// and releases every thread paused at the FIP. Returns the seed the
// probability uses, drawn when the options give none (for the reply and the
// log). finish_arming, after fip_enable, ends the change.
std::uint64_t prepare_arming(FipState &fip, const ArmingOptions &options) noexcept;
void finish_arming(FipState &fip) noexcept;

// Before and after the console's fip_disable: the change; after it, the
// options are forgotten (an arming by other means then behaves as after
// fip_module_init) and every paused thread released. The counters keep
// their values.
void prepare_disarm(FipState &fip) noexcept;
void after_disarm(FipState &fip) noexcept;

// Releases every thread paused at the FIP; returns how many.
unsigned wake(FipState &fip) noexcept;

struct Counts {
    std::uint64_t hits = 0;
    std::uint64_t fired = 0;
    std::uint32_t paused = 0;  // threads paused there now
};
Counts counts(const FipState &fip) noexcept;

// Whether the FIP is armed now (its record's flag).
bool armed(const FipState &fip) noexcept;

enum class Counter { hits, fired };
struct WaitResult {
    bool reached = false;
    Counts counts;  // when the wait ended
};

// Blocks the calling thread until the counter is at least n or the timeout
// passes. Call it holding no lock of the console: evaluations and other
// commands go on meanwhile.
WaitResult wait_for(FipState &fip, Counter counter, std::uint64_t n, std::chrono::milliseconds timeout) noexcept;

}  // namespace murn::ctl
