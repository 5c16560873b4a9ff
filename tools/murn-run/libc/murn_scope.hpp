// SPDX-License-Identifier: MIT
// Murn's own scope on a thread: while murn's code runs (the console, the
// socket, the log, the preloaded libraries, this library's evaluation of a
// FIP), the C library calls it makes, and those the C library makes for it,
// pass untouched. A depth, so that the scopes nest; initial-exec, so that
// reading it costs one load even in a library loaded at start-up.
#pragma once

#include <cstdint>

namespace murn::libc {

extern __thread int scope_depth __attribute__((tls_model("initial-exec")));

// Whether the address lies in one of murn's objects (libmurn.so,
// libmurn_ctl.so, the tracked-memory allocator, libmurn_run.so, this
// library) or in the dynamic loader. Their ranges are read once.
bool in_murn_object(const void *address) noexcept;

// Reads the ranges now, where that is safe (not in a signal handler).
void find_murn_objects() noexcept;

// Murn's own scope for the lifetime of the object.
class MurnScope {
public:
    MurnScope() noexcept { ++scope_depth; }
    ~MurnScope() { --scope_depth; }
    MurnScope(const MurnScope &) = delete;
    MurnScope &operator=(const MurnScope &) = delete;
};

}  // namespace murn::libc
