// SPDX-License-Identifier: MIT
// The blanks that separate the words of a console command line: spaces and
// tabs.
#pragma once

#include <string_view>

namespace murn::ctl {

constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// The text without its leading and trailing blanks.
constexpr std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace murn::ctl
