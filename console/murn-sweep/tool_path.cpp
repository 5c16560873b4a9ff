// SPDX-License-Identifier: MIT
#include "tool_path.hpp"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace murn::sweep {

// Picks the given path, else a non-empty MURN_SWEEP_RUN, else murn-run beside this executable, and
// resolves it to an absolute path; a candidate that fails the check yields an empty string, with
// no fallback to the next.
std::string find_murn_run(const std::string &given) {
    const char *variable = std::getenv("MURN_SWEEP_RUN");
    std::string candidate = !given.empty() ? given : variable != nullptr && *variable != '\0' ? variable : "";
    if (candidate.empty()) {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            return {};
        }
        // readlink writes no terminating NUL, so n sets the length.
        candidate.assign(self, static_cast<std::size_t>(n));
        // Keeps the last slash: /opt/bin/murn-sweep becomes /opt/bin/.
        candidate.erase(candidate.find_last_of('/') + 1);
        candidate += "murn-run";
    }
    char resolved[PATH_MAX];
    if (access(candidate.c_str(), X_OK) != 0 || realpath(candidate.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

}  // namespace murn::sweep
