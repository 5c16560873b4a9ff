// SPDX-License-Identifier: MIT
#include "counts_file.hpp"

#include <cstdio>
#include <fstream>

namespace murn::sweep {

void read_counts(const std::string &path, Ending &ending) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int n = 0;
        if (std::sscanf(line.c_str(), "# exit %d", &n) == 1) {
            ending.program_ended = true;
            ending.exit_status = n;
        } else if (std::sscanf(line.c_str(), "# signal %d", &n) == 1) {
            ending.program_ended = true;
            ending.signal = n;
        } else if (line.starts_with(run::log_note)) {
            ending.log = run::noted_log(line);
        } else if (line == run::counts_header) {
            ending.counted = true;
        } else if (!line.empty() && line[0] != '#') {
            if (std::optional<run::CountLine> count = run::parse_count_line(line)) {
                ending.counts.push_back(std::move(*count));
            }
        }
    }
}

}  // namespace murn::sweep
