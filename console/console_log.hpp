// SPDX-License-Identifier: MIT
// The console's one-line entries in libmurn.so's debug log, "<murn_ctl> ...",
// written by its commands and by the built-in actions alike.
#pragma once

namespace murn::ctl {

// Writes one line "<murn_ctl> <message>" while a debug log is open; composes
// nothing otherwise. Allocation-free: evaluations call it too.
void log_event(const char *format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace murn::ctl
