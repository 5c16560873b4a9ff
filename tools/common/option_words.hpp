// SPDX-License-Identifier: MIT
// The words before the program on the command lines of murn-run and
// murn-sweep: options up to "--" or the first word that is none.
#pragma once

#include <string_view>

namespace murn::run {

enum class Leading { options_end, program, help, version, option };

// What a word before the program is: "--", the program's name (no leading
// '-'), -h/--help, -V/--version, or another option.
inline Leading leading_word(std::string_view word) {
    if (word == "--") {
        return Leading::options_end;
    }
    if (word.empty() || word[0] != '-') {
        return Leading::program;
    }
    if (word == "-h" || word == "--help") {
        return Leading::help;
    }
    return word == "-V" || word == "--version" ? Leading::version : Leading::option;
}

// "--name VALUE" or "--name=VALUE": true when argv[i] is the option, with
// its value (or null when the value is missing); i moves past a value taken
// from the next word.
inline bool option_value(char **argv, int argc, int &i, std::string_view name, const char *&value) {
    const std::string_view word = argv[i];
    if (word == name) {
        value = i + 1 < argc ? argv[++i] : nullptr;
        return true;
    }
    if (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=') {
        value = argv[i] + name.size() + 1;
        return true;
    }
    return false;
}

}  // namespace murn::run
