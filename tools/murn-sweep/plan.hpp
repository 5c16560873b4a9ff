// SPDX-License-Identifier: MIT
// The sweep's runs, from the baseline's counts and the options: the same
// counts and options give the same runs in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model.hpp"

namespace murn::sweep {

// `most` of the occasions 1..count (all of them when there are no more),
// spread evenly, ascending; the seed moves where the spread starts.
std::vector<std::uint64_t> spread(std::uint64_t count, std::uint32_t most, std::uint64_t seed);

// The FIPs selected by --fip and --module (all of them without either), in
// the baseline's order: those the baseline reached are swept, the others
// are uncovered (the counts hold no dummy record). Of each call site of a
// FIP, at most --max-occasions occasions, the site's first always among
// them, and the runs of every site's first occasion start before the
// others. False, with `error`, when --fip or --module names what the
// program does not declare.
bool make_plan(const Ending &baseline, const Options &options, Plan &plan, std::string &error);

// Why a plan of no runs has nothing to sweep, and what to do: the program
// declares no FIP (only a module's first record, the dummy), never
// initialised a module that declares some, reached none in the baseline,
// or none of those --fip and --module chose.
std::string nothing_to_sweep(const std::vector<run::CountLine> &baseline, const Options &options);

}  // namespace murn::sweep
