// SPDX-License-Identifier: MIT
// What every report (text, JSON, HTML) states before its runs: the facts
// that change how the runs read.
#pragma once

#include <string>
#include <vector>

#include "model.hpp"

namespace murn::sweep {

// One sentence each, without a final line break: a baseline that did not
// exit 0, against which every run is judged all the same.
std::vector<std::string> report_notes(const Sweep &sweep);

}  // namespace murn::sweep
