// SPDX-License-Identifier: MIT
// murn-sweep's command line.
#pragma once

#include <string>

#include "model.hpp"

namespace murn::sweep {

enum class Parsed { run, rerun, help, version, bad };

// Fills `options` from the command line; on Parsed::bad, `error` says why.
Parsed parse_options(int argc, char **argv, Options &options, std::string &error);

extern const char usage_text[];

}  // namespace murn::sweep
