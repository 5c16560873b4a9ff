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
    return shell_command(options.program);
}

std::string reproduction(const Sweep &sweep, const PlannedRun &run) {
    const std::string line = arming_line(sweep.plan.fips[run.fip], sweep.options, run.occasion);
    const std::string libc = sweep.options.libc.empty() ? "" : "--libc=" + sweep.options.libc + " ";
    const std::string murn_run = "murn-run " + libc + "--arm " + shell_quote(line) + " -- ";
    if (sweep.setting.copy_dir.empty()) {
        return murn_run + program_line(sweep.options);
    }
    // In a fresh copy, as the run had it; the program named from anywhere.
    Options as_run = sweep.options;
    as_run.program = sweep.setting.program;
    return "(cd \"$(mktemp -d)\" && cp -a " + shell_quote(sweep.setting.copy_dir + "/.") + " . && " + murn_run +
           program_line(as_run) + ")";
}

}  // namespace murn::sweep
