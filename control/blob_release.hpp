// SPDX-License-Identifier: MIT
// Releasing the blobs that records let go of: at once where that is safe,
// or later, by the next change of arming, where the releasing evaluation may
// be a signal handler that interrupted its thread inside the allocator.
#pragma once

#include <cstddef>

#include "platform/thread_state.hpp"

namespace murn {

// Releases blob (null: nothing) with mtrack_free, the bookkeeping depth
// raised around it.
void release_blob(ThreadState &thread, void *blob) noexcept;

// Under a change of arming's locks: the blob it let go of is held by
// evaluations, whose last will release it. Room to leave it for later is
// kept from then on, once settle_late_releases has run after the locks.
void expect_late_release() noexcept;

// By the last holder of an expected blob (not null): releases it now when
// `safe` (its thread is not in a signal handler), else leaves it for the
// next change of arming. Lock-free, takes no lock of the allocator.
void release_late(ThreadState &thread, void *blob, bool safe) noexcept;

// By a change of arming, after its locks: makes room for every blob expected
// and releases those left for later.
void settle_late_releases(ThreadState &thread) noexcept;

// In a forked child, with the frames of the other threads forgotten: of the
// expected blobs, only those still held by the forking thread's
// evaluations (`still_held`) will come.
void forget_late_releases_in_child(std::size_t still_held) noexcept;

}  // namespace murn
