// SPDX-License-Identifier: MIT
// The start-up lines that did not arm the program: each refused when its
// module was initialised, or never run because no module of its name was.
// They are named once the program has ended, and a program that exited 0
// with such a line ends murn-run with a status of its own: a check of $?
// must not pass with no fault armed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "start_lines.hpp"
#include "tools/common/run_status.hpp"

namespace murn::run {

// What the preloaded library reported of each line, by index: "INDEX\n" for
// a line that ran, "INDEX REASON\n" for one the console refused.
class LineOutcomes {
public:
    explicit LineOutcomes(std::size_t lines) : ran_(lines, false), refusals_(lines) {}

    // One report line, without its line break.
    void take(std::string_view report);

    bool ran(std::size_t index) const { return ran_[index]; }
    // The console's reason, empty when the line armed or never ran.
    const std::string &refusal(std::size_t index) const { return refusals_[index]; }

private:
    std::vector<bool> ran_;
    std::vector<std::string> refusals_;
};

// Names on stderr each line that did not arm; returns the exit status:
// `program_status`, or unarmed_status when that is 0, a line did not arm
// and the run is not lenient.
int settle_lines(const std::vector<StartLine> &lines, const LineOutcomes &outcomes, int program_status, bool lenient);

// The same for `unarmed` lines that armed nothing as a whole, as when the
// library never started in the program; it names no line.
int settle_unstarted(std::size_t unarmed, int program_status, bool lenient);

}  // namespace murn::run
