// SPDX-License-Identifier: MIT
// The process's load map, /proc/self/maps, copied line by line: what turns
// the addresses of a backtrace or of a call site into places in the
// program's files once the process is gone. Async-signal-safe.
#pragma once

namespace murn::run {

// Every line of the map that a file backs, each with `prefix` before it.
void copy_load_map(int fd, const char *prefix);

}  // namespace murn::run
