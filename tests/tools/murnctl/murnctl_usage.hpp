// SPDX-License-Identifier: MIT
// murnctl's usage lines, as every usage error prints them after its message.
#pragma once

#include <string>

namespace murn::test {

inline constexpr const char murnctl_usage_text[] =
    "usage: murnctl [--hold] PID [COMMAND [ARG...]]\n"
    "       murnctl [--hold] -s PATH [COMMAND [ARG...]]\n"
    "       murnctl PID log [--follow] | murnctl log [--follow] FILE\n"
    "       murnctl -H [USER@]HOST [--hold] PID [COMMAND [ARG...]] | -H [USER@]HOST -l\n"
    "       murnctl --bridge PID\n"
    "       murnctl -l | -h | -V\n";

inline std::string murnctl_usage_error(const std::string &message) {
    return "murnctl: " + message + "\n" + murnctl_usage_text + "(murnctl --help tells more)\n";
}

}  // namespace murn::test
