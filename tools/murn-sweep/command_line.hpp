// SPDX-License-Identifier: MIT
// The enable line each run arms, and the command that repeats a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model.hpp"

namespace murn::sweep {

// "enable M ID ARMING skip=K-1 repeat=1": fires at exactly occasion K. A FIP
// with a fixed action gets no action= (the console would refuse it).
std::string arming_line(const SweptFip &fip, const Options &options, std::uint64_t occasion);

// "murn-run --arm 'LINE' -- PROGRAM ARG...", the program as given; with
// --copy-dir, in a subshell that first enters a fresh copy of the directory
// (mktemp -d, cp -a), the program by its absolute path.
std::string reproduction(const Sweep &sweep, const PlannedRun &run);

// PROGRAM ARG..., quoted.
std::string program_line(const Options &options);

}  // namespace murn::sweep
