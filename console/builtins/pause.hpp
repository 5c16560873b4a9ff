// SPDX-License-Identifier: MIT
// Threads paused at a FIP by the pause action, and their release.
#pragma once

#include <cstdint>
#include <optional>

#include "fip_state.hpp"

namespace murn::ctl {

// Blocks the calling thread, holding no lock, until wake() releases the
// FIP's paused threads, the FIP's record is found disarmed (looked at every
// 100 ms), or timeout_ms passes. Returns at once when 65535 threads are
// paused there already. With count_fired, counts the firing once the thread
// counts as paused: whoever waits for the firing then finds it paused, and
// a wakeup after that wait releases it.
void pause_here(FipState &fip, std::optional<std::uint32_t> timeout_ms, bool count_fired) noexcept;

// Threads paused at the FIP now.
std::uint32_t paused_now(const FipState &fip) noexcept;

}  // namespace murn::ctl
