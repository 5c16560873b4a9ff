// SPDX-License-Identifier: MIT
// Running the program under murn-run: its environment, the wait for its end
// with the signals passed on, and what no module took.
#pragma once

#include <string>
#include <vector>

#include "start_lines.hpp"

namespace murn::run {

struct Launch {
    std::vector<std::string> argv;  // the program (looked up in PATH) and its arguments
    std::vector<StartLine> lines;
    std::string preload;            // absolute path of libmurn_run.so
    std::string libc_preload;       // --libc: absolute path of libmurn_libc.so, else empty
    std::string libc_list;          // --libc's functions: "all" or a comma list
    bool libc_startup = false;      // --libc-startup
    std::string counts;             // absolute path of the counts file, or empty
    bool count_all = false;
    bool serve = false;
    bool follow = false;
};

// Runs the program to its end and returns murn-run's exit status: the
// program's own, 128+N when signal N ended it, 127 when it cannot be found
// and 126 when it cannot be run.
int launch(const Launch &launch);

}  // namespace murn::run
