// SPDX-License-Identifier: MIT
#include "mount_points.hpp"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::test {

bool inside(const std::string &path, const std::string &dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (dir.back() == '/' || path[dir.size()] == '/');
}

bool make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0755) != 0 && access(partial.c_str(), F_OK) != 0) {
                return false;
            }
        }
    }
    return true;
}

std::vector<std::string> visible_dirs() {
    std::vector<std::string> dirs;
    const char *visible = std::getenv("MURN_TEST_VISIBLE_DIRS");
    const std::string text = visible != nullptr ? visible : "";
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string dir = text.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            dirs.push_back(dir);
        }
        start = end + 1;
    }
    return dirs;
}

}  // namespace murn::test
