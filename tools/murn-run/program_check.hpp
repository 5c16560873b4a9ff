// SPDX-License-Identifier: MIT
// Whether the dynamic loader will take libmurn_run.so into the program, told
// before it starts: the loader ignores LD_PRELOAD in a program that runs
// with other user or group ids than murn-run's (set-user-ID, set-group-ID),
// and a statically linked program has no loader at all.
#pragma once

#include <string>

namespace murn::run {

// Why the program that `name` runs (looked up in PATH as execvp looks it up)
// would run without the library ("PATH would run without libmurn_run.so:
// it is set-user-ID (owner 0), ..."); its set-ID bits count only when
// `executed`, started by an exec of its own and not by another program
// (--under's debugger or valgrind, which take no other ids for it). Empty
// when it would not, or when only its start can tell: a script (its
// interpreter may be such a program), a program of another machine (an
// emulator may run it), one that cannot be found or read (exec says why).
std::string preload_refusal(const std::string &name, bool executed);

}  // namespace murn::run
