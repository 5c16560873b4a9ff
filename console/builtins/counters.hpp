// SPDX-License-Identifier: MIT
// A FIP's counters as evaluation moves them and as the console's arming
// starts them again (counters.cpp says why every count lands in the arming
// that judged it).
#pragma once

#include <atomic>
#include <cstdint>

#include "builtins.hpp"
#include "fip_state.hpp"

namespace murn::ctl {

// Wakes the threads waiting on one of the FIP's counters.
void wake_waiters(FipState &fip) noexcept;

// The counting of one armed occasion, judged under the options that the
// console's change `sequence` (even) left: open from construction to
// destruction, which counts the hit (and wakes the FIP's waiters, a system
// call only while someone waits). valid() is false, and nothing is counted,
// when the console has begun another change of the FIP's arming since. While
// it is open, `busy` (the thread's own flag) is set, and the counters'
// bases stand: the triggers count their occasions and draws from them. It
// calls nothing.
class OccasionCount {
public:
    OccasionCount(FipState &fip, std::uint32_t sequence, bool &busy) noexcept;
    ~OccasionCount();
    OccasionCount(const OccasionCount &) = delete;
    OccasionCount &operator=(const OccasionCount &) = delete;

    bool valid() const noexcept { return valid_; }

private:
    FipState &fip_;
    bool &busy_;
    bool valid_;
};

// Counts in fired the firing of an occasion counted under the console's
// arming `epoch`; nothing when the console has armed the FIP again since.
// `busy` is set meanwhile, as above.
void count_firing(FipState &fip, std::uint32_t epoch, bool &busy) noexcept;

// Within the console's change of the FIP's arming (its sequence odd, so that
// no counting begins under it): once every counting begun under the
// previous arming is over, the counters start again from 0. The epoch stays
// odd until finish_change.
void restart_counters(FipState &fip) noexcept;

// Ends the console's change of the FIP's arming: the epoch, when
// restart_counters moved it, and then the sequence become even again.
void finish_change(FipState &fip) noexcept;

// In a forked child: the countings of the parent's other threads, which the
// child has not, are over.
void forget_countings(FipState &fip) noexcept;

}  // namespace murn::ctl
