// SPDX-License-Identifier: MIT
// A run's outcome against the baseline: crashed (a signal ended the
// program, or a sanitizer reported), hung (past the timeout: the sweep killed it), not reached (the
// armed fault never fired), handled (the baseline's exit status), failed
// (another exit status).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model.hpp"

namespace murn::sweep {

RunRecord classify(const Ending &run, const Ending &baseline, const std::string &module, std::int32_t id);

// How many runs had each outcome, in the order of Outcome.
std::array<std::size_t, outcome_count> outcome_totals(const Sweep &sweep);

// "handled", "failed", "crashed", "hung", "not reached".
std::string_view outcome_name(Outcome outcome);

// "SIGSEGV", or "signal N" for a number without a name.
std::string signal_name(int signal);

}  // namespace murn::sweep
