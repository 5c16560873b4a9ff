// SPDX-License-Identifier: MIT
#include "tool_path.hpp"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "tools/common/tool_directory.hpp"

namespace murn::sweep {

std::string find_murn_run(const std::string &given) {
    const char *variable = std::getenv("MURN_SWEEP_RUN");
    std::string candidate = !given.empty() ? given : variable != nullptr && *variable != '\0' ? variable : "";
    if (candidate.empty()) {
        candidate = tool_directory();
        if (candidate.empty()) {
            return {};
        }
        candidate += "murn-run";
    }
    char resolved[PATH_MAX];
    if (access(candidate.c_str(), X_OK) != 0 || realpath(candidate.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

}  // namespace murn::sweep
