// SPDX-License-Identifier: MIT
// What the console keeps beside the records of a module initialised through
// murn_ctl_module_init: one ModuleState per module, holding a FipState per
// FIP record and the module's action tables. All of it is allocated at
// initialisation and never freed, but for the tables a re-initialisation
// replaced (table_lifetime.hpp): an evaluation on any thread may reach it at
// any time. Evaluation reads and writes only atomics here.
#pragma once

#include <atomic>
#include <cstdint>

#include "murn.h"

namespace murn::ctl {

struct ModuleState;
struct SiteFunction;

// The built-in actions, in the order of their rows after the client's rows.
enum class Builtin : std::uint8_t { fail, errno_value, sleep, pause, abort, log, short_transfer, eintr };
inline constexpr std::int32_t builtin_count = 8;

// Probabilities are kept in millionths: P% with up to 4 decimals is exact.
inline constexpr std::uint32_t prob_scale = 1000000;

// One murn_ctl_module_init's action table: the client's rows (their handlers
// replaced by the console's trampoline), then the built-in rows. A table is
// never written once published; re-initialising a module publishes another.
struct ConsoleTable {
    const fip_action_t *rows;        // client_rows + builtin_count rows, kept for good
    fip_action_fn *client_handlers;  // the client's handler of each client row
    std::int32_t client_rows;
    std::int32_t builtin_ids[builtin_count];
    fip_comparator_fn client_comparator;
    // Once replaced, initialisation's own: the next older table waiting to
    // be freed, and the sides of readers seen empty since.
    ConsoleTable *next_retired;
    std::uint8_t drained;
};

struct KeptRows;

// The options of the console's latest arming of a FIP, stored as atomics
// behind a sequence count of the console's changes of the FIP's arming: odd
// from before the console writes the options until libmurn.so's arming has
// changed too, so that an evaluation reads the options of one arming whole
// and knows when the FIP was armed again under it. 64-bit values are kept as
// two halves: not every 32-bit target has lock-free 64-bit atomics. Until
// the console's first arming they hold the options of an arming without any
// (every 1, probability 1).
struct StoredOptions {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint32_t> present{0};  // which optional values are set
    std::atomic<std::uint32_t> skip[2]{};
    std::atomic<std::uint32_t> every[2]{1, 0};
    std::atomic<std::uint32_t> seed[2]{};
    std::atomic<std::uint32_t> prob_millionths{prob_scale};
    std::atomic<std::uintptr_t> args[4]{};
    std::atomic<std::int32_t> tid{0};
    std::atomic<std::int32_t> pid{0};
    std::atomic<std::int32_t> errno_value{0};
    std::atomic<std::uint32_t> sleep_ms{0};
    std::atomic<std::uint32_t> pause_timeout_ms{0};
    std::atomic<std::uint32_t> short_bytes{0};
    std::atomic<const char *> caller{nullptr};  // an interned name (caller_filter.hpp)
    std::atomic<const SiteFunction *> site{nullptr};  // an interned function (site_filter.hpp)
};

// A FIP's console state. Counters are native words (lock-free on every
// target) that run on without end; the console's latest arming counts from
// where they stood when it started them again (the bases). counters.cpp
// says how a count always lands in the arming that judged it.
struct FipState {
    fip_entry_t *record = nullptr;
    ModuleState *module = nullptr;
    std::int32_t id = 0;
    StoredOptions options;
    std::atomic<std::uint32_t> epoch{0};       // the console's armings, odd while one starts the counters again
    std::atomic<std::uintptr_t> entered{0};    // occasions whose counting began
    std::atomic<std::uintptr_t> hits{0};       // armed occasions counted: those that reached the console's comparator
    std::atomic<std::uintptr_t> firing{0};     // firings whose counting began
    std::atomic<std::uintptr_t> fired{0};      // runs of the FIP's action while armed
    std::atomic<std::uintptr_t> reached{0};    // occasions that reached the triggers
    std::atomic<std::uint32_t> draws{0};       // probability draws made (the generator's index)
    std::atomic<std::uintptr_t> hits_base{0};  // where each stood at the latest arming
    std::atomic<std::uintptr_t> fired_base{0};
    std::atomic<std::uintptr_t> reached_base{0};
    std::atomic<std::uint32_t> draws_base{0};
    // Paused threads: release generation in the high 16 bits, the number of
    // threads paused in this generation in the low 16. A release moves the
    // generation on and empties the count in one exchange.
    std::atomic<std::uint32_t> pause{0};
    std::atomic<std::uint32_t> waiters{0};  // threads in wait_for; counters wake them only then
    std::atomic<std::uint32_t> events{0};   // moved on by a counter while someone waits
};

struct ModuleState {
    fip_root_t *root = nullptr;
    std::int32_t fip_count = 0;
    FipState *fips = nullptr;                   // fip_count states, FIP id i at fips[i - 1]
    std::int32_t declared_action_max = 0;       // largest action id the records carried at the first init
    // The console's comparator libmurn.so has for the module: set while the
    // module initialises, after the module is visible to the socket's commands.
    std::atomic<fip_comparator_fn> comparator{nullptr};
    std::atomic<const ConsoleTable *> table{nullptr};
    // The readers of `table` (table_lifetime.hpp): the side new ones count
    // on (its lowest bit), and how many there are on each side.
    mutable std::atomic<std::uint32_t> table_side{0};
    mutable std::atomic<std::uintptr_t> table_readers[2]{};
    // Initialisation's own, under its lock: the replaced tables not freed
    // yet, and every row array libmurn.so was given.
    ConsoleTable *retired = nullptr;
    KeptRows *kept_rows = nullptr;
};

}  // namespace murn::ctl
