// SPDX-License-Identifier: MIT
// The directory of the running tool, where murn-run looks for its preloaded
// library and murn-sweep for murn-run: a build tree and an installed tree
// both keep them together.
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

namespace murn {

// With its trailing '/'; empty when /proc/self/exe cannot be read.
inline std::string tool_directory() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return {};
    }
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    return dir;
}

}  // namespace murn
