// SPDX-License-Identifier: MIT
// The backtraces file of murn-run --backtraces FILE, which libmurn_run.so
// appends to from its signal handlers and murn-sweep reads. Text lines:
//
//   murn-run backtraces 1            written by murn-run as it creates the file
//   program PID                      the program murn-run started
//   crash PID TID SIGNAL CODE ADDR   a fatal signal on thread TID (ADDR:
//   si_addr, hex) dump PID TID THREADS             the dump signal: THREADS
//   threads asked to record thread PID TID                   one of the other
//   threads, asked by the first frame ADDR                       innermost
//   first; the first is where the thread
//                                    was, the others return addresses (hex)
//   map LINE                         a line of the process's /proc/self/maps
//   end                              the record is whole
//
// A crash or dump record carries the process's load map; each record is
// written by one thread, and ends with "end" once it is whole.
#pragma once

#include <csignal>

namespace murn::run {

inline constexpr const char backtraces_header[] = "murn-run backtraces 1";
// The file's path, absolute; set by murn-run.
inline constexpr const char backtraces_variable[] = "MURN_BACKTRACES";

// The signal that asks every thread of the program for its frames (a hung
// run's, before it is killed): murn-run ignores it, the preloaded library
// records. A real-time signal few programs use, the same in murn-run, the
// program and murn-sweep, which are all built for one C library.
inline int dump_signal() {
    return SIGRTMAX - 6;
}

// The most frames a record holds.
inline constexpr int most_frames = 64;

}  // namespace murn::run
