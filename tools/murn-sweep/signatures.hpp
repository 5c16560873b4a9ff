// SPDX-License-Identifier: MIT
// Crashed and hung runs grouped by where they ended: the outcome, the
// signal or sanitizer's heading, and the innermost frames of the program
// (--signature-frames, default 1) by function and line; a hung run's by
// function only, as a thread is stopped anywhere in its loop. Frames that
// could not be resolved count by object and offset.
#pragma once

#include "model.hpp"

namespace murn::sweep {

// Fills sweep.signatures and each crashed or hung record's signature.
void group_signatures(Sweep &sweep);

// The frames a signature shows, from the innermost of the program's on.
std::vector<Frame> signature_frames(const std::vector<Frame> &frames);

}  // namespace murn::sweep
