// SPDX-License-Identifier: MIT
// Whether this process is the one murn-run runs the program in: with
// --under, the one whose executable is the program named (MURN_RUN_TARGET);
// the preloaded libraries act in that one only.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "start_lines.hpp"

namespace murn::run {

inline bool is_the_program() {
    const char *target = std::getenv(target_variable);
    if (target == nullptr) {
        return true;
    }
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return false;
    }
    exe[n] = '\0';
    return std::strcmp(exe, target) == 0;
}

}  // namespace murn::run
