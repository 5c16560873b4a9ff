// SPDX-License-Identifier: MIT
// Where a process's control socket is: the socket directories a server of
// its user may use, and the socket of one process in them.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace murn::ctl {

// The bases this user's servers use (XDG, then /tmp), and owner's /tmp one
// when owner is another user.
std::vector<std::string> candidate_bases(std::optional<uid_t> owner);

// Whether path is a socket itself, no symbolic link followed.
bool is_socket(const std::string &path);

// The user of process pid; nullopt when there is no such process.
std::optional<uid_t> process_owner(long pid);

// The socket of process pid under the bases a server of its user uses.
std::optional<std::string> locate(long pid, std::string &error);

// "; " and why no process of user `owner` can serve under its /tmp base
// (another user's directory, say), with the remedy; empty when it can.
std::string tmp_base_problem(uid_t owner);

}  // namespace murn::ctl
