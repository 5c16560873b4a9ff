// SPDX-License-Identifier: MIT
// murnctl -H [user@]host: the same commands on another machine, through
// ssh and the murnctl there (murnctl --bridge PID carries the socket).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace murn::ctl {

// Whether `host` can only be taken by ssh as its destination: not empty, no
// leading '-' (an option), no blank or control byte.
bool valid_host(const std::string &host);

// The argument vector that runs `remote_words` (murnctl's own arguments) on
// host: MURN_SSH (split at blanks, "ssh" when unset or blank) and its
// options, the host, then MURN_REMOTE_MURNCTL ("murnctl") and the words,
// each quoted for the remote shell.
std::vector<std::string> ssh_command(const std::string &host, const std::vector<std::string> &remote_words);

// Starts argv (no shell) with its standard input and output on `stdio_fd`,
// or murnctl's own when it is -1; its pid, or nullopt with error set.
std::optional<int> spawn(const std::vector<std::string> &argv, int stdio_fd, std::string &error);

// Waits for a spawned process: its exit status, 128 + N for signal N.
int wait_exit(int pid);

}  // namespace murn::ctl
