// SPDX-License-Identifier: MIT
#include "preload_entry.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "start_lines.hpp"

namespace murn::run {

namespace {

bool loader_takes(std::string_view path) {
    return path.find_first_of(" :$") == std::string_view::npos;
}

}  // namespace

std::string preload_entry(const std::string &path, std::string &error) {
    if (loader_takes(path)) {
        return path;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = path.substr(0, slash + 1);
    // Not closed on exec: the program's loader opens the library through it.
    const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY);
    const int open_error = errno;
    const std::string entry = through_directory + std::to_string(fd) + "/" + path.substr(slash + 1);
    std::string problem;
    if (fd < 0) {
        problem = std::string("its directory cannot be opened: ") + std::strerror(open_error);
    } else if (!loader_takes(entry)) {
        problem = "its file name is none either";
    } else if (access(entry.c_str(), R_OK) != 0) {
        problem = std::string("/proc/self/fd does not lead to it: ") + std::strerror(errno);
    } else {
        return entry;
    }
    error = "the path of libmurn_run.so, " + path +
            ", is none the loader takes in LD_PRELOAD (it holds a blank, a colon or a '$'), and " + problem +
            "; install murn under another path";
    if (fd >= 0) {
        close(fd);
    }
    return {};
}

}  // namespace murn::run
