// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include "tools/common/shell_quote.hpp"

namespace murn::sweep {

std::string arming_line(const SweptFip &fip, const Options &options, std::uint64_t occasion) {
    std::string line = "enable " + fip.fip.module + " " + std::to_string(fip.fip.id);
    if (!fip.fip.fixed_action) {
        line += " " + options.arming;
    }
    return line + " skip=" + std::to_string(occasion - 1) + " repeat=1";
}

std::string program_line(const Options &options) {
    std::string out;
    for (const std::string &word : options.program) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(shell_quote(word));
    }
    return out;
}

std::string reproduction(const Sweep &sweep, const PlannedRun &run) {
    const std::string line = arming_line(sweep.plan.fips[run.fip], sweep.options, run.occasion);
    const std::string libc = sweep.options.libc.empty() ? "" : "--libc=" + sweep.options.libc + " ";
    return "murn-run " + libc + "--arm " + shell_quote(line) + " -- " + program_line(sweep.options);
}

}  // namespace murn::sweep
