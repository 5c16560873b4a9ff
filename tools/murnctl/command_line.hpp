// SPDX-License-Identifier: MIT
// The command words given to murnctl, joined into the one line the console
// takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace murn::ctl {

// The words go out as one line: none may end it early or smuggle in a second.
// nullopt after the reason was reported.
std::optional<std::string> command_line(const std::vector<std::string> &words);

}  // namespace murn::ctl
