// SPDX-License-Identifier: MIT
// The console's side of arming and disarming a FIP: its options, its
// counters and its paused threads, around libmurn.so's own change of the
// FIP's arming.
#include "builtins.hpp"
#include "counters.hpp"
#include "triggers.hpp"

namespace murn::ctl {

namespace {

// Occasions that begin now are refused until finish_change.
void begin_change(FipState &fip) noexcept {
    fip.options.sequence.store(fip.options.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
}

}  // namespace

std::uint64_t prepare_arming(FipState &fip, const ArmingOptions &options) noexcept {
    const std::uint64_t seed = options.seed ? *options.seed : fresh_seed();
    begin_change(fip);
    restart_counters(fip);
    store_options(fip.options, options, seed);
    wake(fip);
    return seed;
}

void finish_arming(FipState &fip) noexcept {
    finish_change(fip);
}

void prepare_disarm(FipState &fip) noexcept {
    begin_change(fip);
}

void after_disarm(FipState &fip) noexcept {
    store_options(fip.options, ArmingOptions{}, 0);
    wake(fip);
    finish_change(fip);
}

}  // namespace murn::ctl
