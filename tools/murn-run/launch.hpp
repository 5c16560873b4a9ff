// SPDX-License-Identifier: MIT
// Running the program under murn-run: its environment, the wait for its end
// with the signals passed on, and what no module took.
#pragma once

#include <string>
#include <vector>

#include "start_lines.hpp"

namespace murn::run {

struct Launch {
    std::vector<std::string> argv;  // the program (looked up in PATH) and its arguments, after --under's words
    std::vector<StartLine> lines;
    std::string preload;            // LD_PRELOAD's entry for libmurn_run.so (preload_entry.hpp)
    std::string libc_preload;       // --libc: LD_PRELOAD's entry for libmurn_libc.so, else empty
    std::string libc_list;          // --libc's functions: "all" or a comma list
    bool libc_startup = false;      // --libc-startup
    std::string counts;             // absolute path of the counts file, or empty
    std::string target;             // --under: the program's executable; empty: argv[0] is the program
    bool count_all = false;
    unsigned site_depth = 0;        // 0: no call sites
    std::string backtraces;         // absolute path of the backtraces file, or empty
    bool serve = false;
    bool follow = false;
    bool log = true;                // --log on
    bool lenient = false;           // a line that did not arm leaves the exit status as it is
};

// Runs the program (or --under's command) to its end and returns murn-run's
// exit status: its own, 128+N when signal N ended it, 127 when it cannot be
// found, 126 when it cannot be run, and unarmed_status
// (tools/common/run_status.hpp) when it exited 0 but a start-up line did not
// arm, unless lenient.
int launch(const Launch &launch);

}  // namespace murn::run
