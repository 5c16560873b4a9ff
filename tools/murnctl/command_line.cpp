// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <algorithm>

#include "murn_ctl.h"
#include "options.hpp"

namespace murn::ctl {

namespace {

bool has_control_byte(const std::string &word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

}  // namespace

std::optional<std::string> command_line(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) {
        if (has_control_byte(word)) {
            usage_error("a command word holds a control character");
            return std::nullopt;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (line.size() > MURN_CTL_MAX_LINE) {
        usage_error("the command is longer than the console takes");
        return std::nullopt;
    }
    return line;
}

}  // namespace murn::ctl
