// SPDX-License-Identifier: MIT
// Programs that murn-run (or murn-sweep, through murn-run) starts, as the
// tests start them.
#pragma once

#include <string>
#include <vector>

namespace murn::test {

// Whether MURN_TEST_CLIENT_WRAPPER starts valgrind.
bool wrapped_by_valgrind();

// Whether a program murn-run starts runs natively, neither under the
// target's emulator nor under the suite's checker: what a tool given to
// murn-run --under needs, which runs the program itself.
bool programs_run_natively();

// Natively, and built without a sanitizer: a debugger or valgrind runs the
// program with the environment it has itself, which cannot hold a
// sanitizer runtime first in LD_PRELOAD for the program and not for itself.
bool programs_debug_natively();

// Built with a sanitizer, whose runtime murn-run preloads first: the
// program's allocation functions are then the runtime's own, which never
// calls the C library's, so murn-run --libc's allocation FIPs are never
// reached (the other functions it intercepts reach them, passed on).
bool allocations_are_the_sanitizers();

// Whether a tool (gdb, valgrind) is found in PATH.
bool installed(const std::string &tool);

// A program as murn-run starts it: as the target runs it, and without a
// valgrind of the client wrapper. Valgrind's launcher is a dynamically
// linked program of its own: started by murn-run, it would take
// libmurn_run.so and the hand-over for itself and leave none to the program
// it runs. So under valgrind murn-run is checked, and the program, whose
// murn code the sanitizer passes check, runs natively.
std::vector<std::string> program_command(const std::string &program, const std::vector<std::string> &args);

// stderr without the lines of the host's loader and of the emulator: under
// qemu-user the host's loader sees LD_PRELOAD too, and ignores the target's
// library with a complaint, before the emulated program takes it.
std::string own_lines(const std::string &err);

// The environment of murn-run and its program: the case's entries, and
// what a checker needs of a program with a library preloaded. The
// AddressSanitizer runtime wants to come first in the program's libraries;
// libmurn_run.so (and a user's preloaded library) come before it, which
// it may be told to allow.
std::vector<std::string> run_env(std::vector<std::string> env);

}  // namespace murn::test
