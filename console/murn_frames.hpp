// SPDX-License-Identifier: MIT
// The frames of an occasion outside murn's own objects: the call site that
// the console's site= filter tests and murn-run --site-depth records.
// Murn's objects are libmurn.so, libmurn_ctl.so, libmurn_run.so and
// libmurn_libc.so, and the object that compiled this file: a test program
// that links the built-ins' objects itself is murn's too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace murn::ctl {

// At most `depth` return addresses of the calling thread, innermost first,
// above the frames of murn's objects: a bounded walk, those few frames and
// `depth` more.
std::size_t frames_outside_murn(std::uintptr_t *out, std::size_t depth) noexcept;

// Reads where murn's objects lie, once for the process (through the
// loader's list and dlsym): the first frames_outside_murn does it
// otherwise, inside the occasion that needs it.
void find_murn_objects_now() noexcept;

}  // namespace murn::ctl
