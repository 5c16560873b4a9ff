// SPDX-License-Identifier: MIT
// Blocking on a 32-bit word without a lock: paused threads and waiters on
// counters sleep in the kernel and cost the threads that release them one
// system call, and only when someone sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace murn::ctl {

// Sleeps while `word` holds `expected`, at most `timeout` (rounded to whole
// milliseconds); returns on a wake, a change of the word, a signal or the
// timeout alike, so callers check their condition again.
void futex_wait(std::atomic<std::uint32_t> &word, std::uint32_t expected, std::chrono::milliseconds timeout) noexcept;

// Wakes every thread sleeping on `word`.
void futex_wake_all(std::atomic<std::uint32_t> &word) noexcept;

}  // namespace murn::ctl
