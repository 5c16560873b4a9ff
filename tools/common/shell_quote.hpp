// SPDX-License-Identifier: MIT
// A word as a POSIX shell reads it back: murnctl -H hands its remote command
// to the login shell over ssh as one string, and murn-sweep prints command
// lines to paste into a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murn {

// As it is when every byte is safe unquoted, else in single quotes (a quote
// inside as '\'').
inline std::string shell_quote(std::string_view word) {
    bool plain = !word.empty();
    for (const char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_-./:=,+@%").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain) {
        return std::string(word);
    }
    std::string out;
    out.reserve(word.size() + 2);
    out.push_back('\'');
    for (const char c : word) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

// Words as one command line, each quoted, separated by blanks. Appends only:
// gcc 12 at -O2 misreads a concatenation here as overlapping copies.
inline std::string shell_command(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &word : words) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(shell_quote(word));
    }
    return out;
}

}  // namespace murn
