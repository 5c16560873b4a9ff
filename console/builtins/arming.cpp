// SPDX-License-Identifier: MIT
// The console's side of arming and disarming a FIP: its options, its
// counters and its paused threads.
#include "builtins.hpp"
#include "counters.hpp"
#include "triggers.hpp"

namespace murn::ctl {

std::uint64_t prepare_arming(FipState &fip, const ArmingOptions &options) noexcept {
    const std::uint64_t seed = options.seed ? *options.seed : fresh_seed();
    store_options(fip.options, options, seed);
    reset_counters(fip);
    wake(fip);
    return seed;
}

void after_disarm(FipState &fip) noexcept {
    store_options(fip.options, ArmingOptions{}, 0);
    wake(fip);
}

}  // namespace murn::ctl
