// SPDX-License-Identifier: MIT
#include "locate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "console/server/runtime_dir.hpp"

namespace murn::ctl {

// Finds the control socket of a process by building its path under each base directory in turn.
// locate() takes the owner from /proc, walks candidate_bases() in order and returns the first path
// that is_socket() accepts. If none is a socket, the error lists the paths tried and ends with
// tmp_base_problem()'s reason or, when that is empty, a hint on starting the program.
std::vector<std::string> candidate_bases(std::optional<uid_t> owner) {
    std::vector<std::string> bases;
    char base[ctl::socket_path_size];
    if (ctl::xdg_base(base, sizeof base)) {
        bases.emplace_back(base);
    }
    if (ctl::tmp_base(geteuid(), base, sizeof base)) {
        bases.emplace_back(base);
    }
    // The owner's base is added only for another user's process; for one's own it would repeat the
    // /tmp base above.
    if (owner && *owner != geteuid() && ctl::tmp_base(*owner, base, sizeof base)) {
        bases.emplace_back(base);
    }
    return bases;
}

bool is_socket(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<uid_t> process_owner(long pid) {
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_uid;
}

std::optional<std::string> locate(long pid, std::string &error) {
    const std::optional<uid_t> owner = process_owner(pid);
    if (!owner) {
        error = "no process " + std::to_string(pid);
        return std::nullopt;
    }
    std::string looked;
    for (const std::string &base : candidate_bases(owner)) {
        char path[ctl::socket_path_size];
        // A base whose path cannot be built is passed over and does not show in the error's list.
        if (!ctl::socket_path(base.c_str(), pid, path, sizeof path)) {
            continue;
        }
        if (is_socket(path)) {
            return std::string(path);
        }
        looked += looked.empty() ? path : std::string(", ") + path;
    }
    // A base no process of the user can serve under says why; otherwise
    // the process serves none.
    const std::string problem = tmp_base_problem(*owner);
    // A problem brings its own leading "; ", so it can follow the closing parenthesis directly.
    error = "process " + std::to_string(pid) + " serves no control socket (looked for " + looked + ")" +
            (problem.empty() ? ": start the program under murn-run --serve, or have it call murn_ctl_serve" : problem);
    return std::nullopt;
}

std::string tmp_base_problem(uid_t owner) {
    char base[ctl::socket_path_size];
    char why[512];
    if (!ctl::tmp_base(owner, base, sizeof base) || !ctl::unusable_directory(base, owner, why, sizeof why)) {
        return {};
    }
    return std::string("; ") + why;
}

}  // namespace murn::ctl
