// SPDX-License-Identifier: MIT
// murnctl's command line: the options getopt_long reads, the usage and help
// texts, and the report of a usage error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace murn::ctl {

// The usage lines, shown with a usage error and ahead of the help text.
extern const char usage_text[];
// What --help prints after them.
extern const char help_text[];

struct Options {
    std::optional<std::string> socket;
    std::optional<std::string> host;
    bool bridge = false;
    bool hold = false;
    bool list = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // what follows the options
};

// Reports a usage error, with the usage lines; exit_failed.
int usage_error(const std::string &message);

// The options; nullopt after a usage error was reported.
std::optional<Options> parse_options(int argc, char **argv);

}  // namespace murn::ctl
