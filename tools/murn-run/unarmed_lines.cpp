// SPDX-License-Identifier: MIT
#include "unarmed_lines.hpp"

#include <charconv>
#include <cstdio>

namespace murn::run {

void LineOutcomes::take(std::string_view report) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(report.data(), report.data() + report.size(), index);
    if (error != std::errc() || index >= ran_.size()) {
        return;
    }
    ran_[index] = true;
    const std::string_view rest(end, static_cast<std::size_t>(report.data() + report.size() - end));
    refusals_[index] = rest.starts_with(' ') ? std::string(rest.substr(1)) : std::string();
}

int settle_lines(const std::vector<StartLine> &lines, const LineOutcomes &outcomes, int program_status, bool lenient) {
    std::size_t unarmed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!outcomes.ran(i)) {
            std::fprintf(stderr, "murn-run: %s: module %s was never initialised\n", lines[i].place.c_str(),
                         lines[i].module.c_str());
            ++unarmed;
        } else if (!outcomes.refusal(i).empty()) {
            std::fprintf(stderr, "murn-run: %s: refused when module %s was initialised: %s\n", lines[i].place.c_str(),
                         lines[i].module.c_str(), outcomes.refusal(i).c_str());
            ++unarmed;
        }
    }
    return settle_unstarted(unarmed, program_status, lenient);
}

int settle_unstarted(std::size_t unarmed, int program_status, bool lenient) {
    if (unarmed == 0 || program_status != 0 || lenient) {
        return program_status;
    }
    std::fprintf(stderr,
                 "murn-run: the program exited 0, but %zu start-up line%s armed nothing: exit status %d "
                 "(--lenient: the program's own)\n",
                 unarmed, unarmed == 1 ? "" : "s", unarmed_status);
    return unarmed_status;
}

}  // namespace murn::run
