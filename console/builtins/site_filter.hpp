// SPDX-License-Identifier: MIT
// The filter site=FUNCTION: only occasions whose call site includes the
// function, that is one of the innermost frames outside murn's own objects
// (console/murn_frames.hpp), as many as murn-sweep's call sites have by
// default, lies in it. The function's ranges are found when it is armed,
// over every loaded object (function_ranges.hpp), and again at an occasion
// once the loader has loaded another object since. A function inlined into
// its caller has no frame of its own: its caller's name matches.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "function_ranges.hpp"

namespace murn::ctl {

// The frames of a call site the filter looks at: murn-sweep's default depth.
inline constexpr std::size_t site_depth = 4;

// The longest name site= takes.
inline constexpr std::size_t site_name_most = 255;

// The ranges of one resolution, never written once published.
struct SiteRanges {
    unsigned long long loaded;  // the loader's count of loaded objects it saw
    std::size_t count;
    const FunctionRange *ranges;
    const SiteRanges *before;  // the one it replaced, kept for its readers
};

// A function site= names: one per name for the process's life (evaluations
// read it without a lock at any time), with its latest ranges.
struct SiteFunction {
    SiteFunction *next;
    mutable std::atomic<const SiteRanges *> resolved;
    std::size_t length;
    char name[1];
};

// Whether `word` can be a function's symbol name: 1 to site_name_most
// bytes, none a space or a control character.
bool site_name_valid(std::string_view word) noexcept;

// The function of that name, interned, not yet looked for; null without
// memory.
const SiteFunction *site_function(std::string_view name) noexcept;

// Looks for the function in the objects loaded now, unless that was done
// since the latest load; false when no loaded object has it. Not for a
// signal handler.
bool resolve_site(const SiteFunction &site) noexcept;

// Whether the calling thread's call site includes the function. Unwinds a
// few frames, and resolves again after a load: an occasion with site= is
// not for a signal handler either (unwinding takes the loader's lock).
bool called_from(const SiteFunction *site) noexcept;

}  // namespace murn::ctl
