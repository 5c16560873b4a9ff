// SPDX-License-Identifier: MIT
#include "command_line.hpp"

namespace murn::sweep {

// Writes the console's enable line for one planned run and the murn-run command that repeats it:
// reproduction quotes the arming line as one shell word, then adds the program's words, each
// quoted on its own.
std::string arming_line(const SweptFip &fip, const Options &options, std::uint64_t occasion) {
    std::string line = "enable " + fip.fip.module + " " + std::to_string(fip.fip.id);
    if (!fip.fip.fixed_action) {
        line += " " + options.arming;
    }
    // Occasions count from 1: occasion 3 gives skip=2 repeat=1, while 0 would wrap to a huge skip.
    return line + " skip=" + std::to_string(occasion - 1) + " repeat=1";
}

std::string shell_quote(std::string_view word) {
    // An empty word is not plain: it must come out as '' or the shell would drop it.
    bool plain = !word.empty();
    for (const char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_-./:=,+@%").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain) {
        return std::string(word);
    }
    std::string out = "'";
    for (const char c : word) {
        // A single quote cannot stand inside single quotes, so it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string program_line(const Options &options) {
    std::string out;
    for (const std::string &word : options.program) {
        out += (out.empty() ? "" : " ") + shell_quote(word);
    }
    return out;
}

std::string reproduction(const Sweep &sweep, const PlannedRun &run) {
    const std::string line = arming_line(sweep.plan.fips[run.fip], sweep.options, run.occasion);
    return "murn-run --arm " + shell_quote(line) + " -- " + program_line(sweep.options);
}

}  // namespace murn::sweep
