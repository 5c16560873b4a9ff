// SPDX-License-Identifier: MIT
// How murnctl ends: the one rule for its exit status, its own message when
// it could not do its part, and a console's reply printed where it belongs
// and turned into that status.
#pragma once

#include <string>

namespace murn::ctl {

// One rule for the exit status, as the man page states it.
inline constexpr int exit_ok = 0;
inline constexpr int exit_refused = 1;  // the console answered the command with an error
inline constexpr int exit_failed = 2;   // murnctl's own usage error, or no working connection

// murnctl's own message when it could not do its part.
int failure(const std::string &error);

// Prints a reply where it belongs: refusals on stderr, everything else on stdout.
void print_reply(int status, const std::string &reply);

// MURN_CTL_REFUSED turns the connection away; every other status but OK is
// the console's answer that the command was not done.
int exit_code(int status);

}  // namespace murn::ctl
