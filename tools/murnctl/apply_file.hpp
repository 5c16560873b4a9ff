// SPDX-License-Identifier: MIT
// apply FILE: murnctl reads the scenario file itself and sends it in the
// socket's form, "apply - N" and its N lines.
#pragma once

#include <optional>
#include <string>

#include "connection.hpp"

namespace murn::ctl {

// The file an apply line names (the rest of the line, as the console reads
// it), when murnctl is to read it: not the socket's own form "apply - N"
// typed by hand.
std::optional<std::string> apply_file(const std::string &line);

// Sends a scenario in the socket's form: "apply - N", then its N lines as
// they are, so that the console's reply numbers them as the file does.
int run_scenario(Connection &connection, const std::string &file);

}  // namespace murn::ctl
