// SPDX-License-Identifier: MIT
// The preloaded library's backtraces (murn-run --backtraces FILE): on a
// fatal signal the crashing thread appends its frames and the process's
// load map to FILE, then the signal goes on to whatever handled it before
// (the default: the program ends as it would have, killed by it); on the
// dump signal every thread of the process appends its frames. Only
// async-signal-safe calls on the way.
#pragma once

namespace murn::run {

// From the environment, once, on the thread that sets the library up; the
// variable then leaves the environment unless the children keep us. The
// alternate signal stack is this thread's only.
void install_crash_handlers();

}  // namespace murn::run
