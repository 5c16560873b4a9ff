// SPDX-License-Identifier: MIT
// Where a run crashed or hung, from what the run left: the sanitizer's
// report first, else the crashing thread's record, else (a hung run) the
// main thread's record of the dump; the frames placed in their objects by
// the run's own load map and resolved to functions and lines.
#pragma once

#include <optional>

#include "load_map.hpp"
#include "model.hpp"
#include "symbols.hpp"

namespace murn::sweep {

std::optional<Place> place_of(const Ending &run, Outcome outcome, Symbols &symbols);

// Addresses of a process, placed by its load map and resolved; the first
// is exact when `first_exact` (where a thread was), the others return
// addresses.
std::vector<Frame> resolve_frames(const std::vector<std::uintptr_t> &addresses, const LoadMap &load_map,
                                  bool first_exact, Symbols &symbols);

// "function (file:line)", else what is known: "function (object+0x1a2)",
// "object+0x1a2".
std::string frame_text(const Frame &frame);

// Whether the frame is the program's: not the C library's, the loader's, a
// compiler's or a sanitizer's runtime, nor murn's.
bool program_frame(const Frame &frame);

}  // namespace murn::sweep
