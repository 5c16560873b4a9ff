// SPDX-License-Identifier: MIT
// What murn-run asks of this library through the environment, read once
// when the module is initialised: MURN_LIBC, the functions whose FIPs are
// live ("all", or unset: every one; else a comma list of the table's names),
// and MURN_LIBC_STARTUP=1, faults from load on rather than from main.
#pragma once

#include "tools/common/libc_functions.h"

namespace murn::libc {

void read_settings() noexcept;

// Whether the function's FIP is live: a call of a function left out of
// the list passes as if its FIP were disarmed.
bool live(murn_libc_function function) noexcept;

bool from_startup() noexcept;

}  // namespace murn::libc
