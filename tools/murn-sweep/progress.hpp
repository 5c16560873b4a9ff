// SPDX-License-Identifier: MIT
// The sweep's progress on standard error: a bar redrawn in place on a
// terminal (runs done, left, the time left as the runs so far predict it),
// else one plain line per run.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace murn::sweep {

class Progress {
public:
    Progress(std::size_t total, bool quiet);
    // One more run done, described by `line` ("sensor:2 occasion 3: handled").
    void ran(const std::string &line);
    // The bar's line ends; nothing more is drawn.
    void end();

private:
    std::size_t total_;
    std::size_t done_ = 0;
    bool quiet_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace murn::sweep
