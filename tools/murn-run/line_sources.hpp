// SPDX-License-Identifier: MIT
// Where murn-run's start-up lines come from, and their check before the
// program starts.
#pragma once

#include <string>
#include <vector>

#include "start_lines.hpp"

namespace murn::run {

// A file of start-up lines is a regular file of at most 1 MiB: anything
// else (a device, a FIFO, a directory, a larger file) is refused.
inline constexpr std::size_t most_start_file_bytes = std::size_t{1} << 20;

// One source of lines, in the order the operator gave them.
struct LineSource {
    enum class Kind { arm, arm_list, conf } kind;
    std::string value;  // the line, the ';'-separated list, or the file name
};

// The lines of every source, in order: --arm N (counting the --arm options),
// MURN_ARM item N (counting its non-blank items), FILE:N. A file's blank
// lines and lines whose first non-blank is '#' are no lines; a line's
// trailing "\r" goes. Each line is checked by the console's parser and
// must name a module that can be; every bad line and every file refused is
// named on stderr. False when any was.
bool collect_lines(const std::vector<LineSource> &sources, std::vector<StartLine> &lines);

}  // namespace murn::run
