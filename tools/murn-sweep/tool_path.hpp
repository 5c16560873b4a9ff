// SPDX-License-Identifier: MIT
// Where murn-sweep finds murn-run.
#pragma once

#include <string>

namespace murn::sweep {

// --murn-run's value, else MURN_SWEEP_RUN, else murn-run beside murn-sweep
// (a build tree and an installation alike); empty when none is there.
std::string find_murn_run(const std::string &given);

}  // namespace murn::sweep
