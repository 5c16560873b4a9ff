// SPDX-License-Identifier: MIT
// What every benchmark image does last: its debug log, which the library
// opened at the first module initialisation, goes with it, so that a run
// leaves nothing in /log.
#pragma once

#include <cstdio>
#include <unistd.h>

#include "murn.h"

inline void remove_own_log() {
    libmurn_terminate();
    char path[64];
    std::snprintf(path, sizeof path, "/log/libmurn.%d", static_cast<int>(getpid()));
    unlink(path);
}
