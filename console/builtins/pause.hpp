// SPDX-License-Identifier: MIT
// Threads paused at a FIP by the pause action, and their release.
#pragma once

#include <cstdint>
#include <optional>

#include "fip_state.hpp"
#include "occasion.hpp"

namespace murn::ctl {

// Blocks the calling thread, holding no lock, until wake() releases the
// paused threads of the occasion's FIP, the FIP's record is found disarmed
// (looked at every 100 ms), or the occasion's pause timeout passes. Returns
// at once when 65535 threads are paused there already. Counts the firing
// once the thread counts as paused: whoever waits for the firing then finds
// it paused, and a wakeup after that wait releases it.
void pause_here(const Occasion &occasion) noexcept;

// Threads paused at the FIP now.
std::uint32_t paused_now(const FipState &fip) noexcept;

}  // namespace murn::ctl
