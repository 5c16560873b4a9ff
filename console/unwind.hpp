// SPDX-License-Identifier: MIT
// Unwinding in the program's own process (the console's site= filter,
// libmurn_run.so's call sites and crash reports): the frame chain through
// libgcc's unwinder (_Unwind_Backtrace), never a debugger's library. Safe
// in a signal handler as far as the unwinder is: it takes no lock but the
// loader's, and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace murn::ctl {

// The return addresses of the calling thread, innermost first, the
// caller of unwind_here first; at most `most`. Frames for which `skip`
// says true are left out until the first it does not (null: none).
std::size_t unwind_here(std::uintptr_t *out, std::size_t most, bool (*skip)(std::uintptr_t) = nullptr);

// In a signal handler given `context` (its third argument): where the
// thread was when the signal came, then the return addresses of its
// frames. When the unwinder cannot get past the handler's own frames,
// only the first.
std::size_t unwind_interrupted(const void *context, std::uintptr_t *out, std::size_t most);

// Where the thread was when the signal came, from the handler's context;
// 0 on a processor this file does not know.
std::uintptr_t context_pc(const void *context);

}  // namespace murn::ctl
