// SPDX-License-Identifier: MIT
// The built-in triggers and filters: the options of an arming as evaluation
// reads them, and the decisions they make (order and generator in
// builtins.hpp).
#pragma once

#include <cstdint>

#include "builtins.hpp"

namespace murn::ctl {

// Writes one arming's options (with the seed in use) for evaluations to read.
void store_options(StoredOptions &stored, const ArmingOptions &options, std::uint64_t seed) noexcept;

// The options of one arming, whole, as the latest store_options left them.
ArmingOptions load_options(const StoredOptions &stored) noexcept;

// Whether an occasion with these arguments, on this thread and process,
// passes the filters.
bool filters_pass(const ArmingOptions &options, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                  std::uintptr_t arg4) noexcept;

// Whether an occasion that reached the triggers goes on to the action
// (skip, every, then the probability); counts the occasion and its draw.
bool triggers_pass(FipState &fip, const ArmingOptions &options) noexcept;

// Draw k of the generator seeded with `seed`.
std::uint64_t draw(std::uint64_t seed, std::uint32_t k) noexcept;

// A seed for an arming that gives none.
std::uint64_t fresh_seed() noexcept;

}  // namespace murn::ctl
