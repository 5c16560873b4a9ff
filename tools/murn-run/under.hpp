// SPDX-License-Identifier: MIT
// murn-run --under 'CMD ARGS': the command the program runs under (a
// debugger, valgrind, rr, strace), as words, and the program's executable,
// which the preloaded library recognises itself by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murn::run {

// The words of a command, split as a POSIX shell splits a simple command
// but with nothing expanded: blanks (spaces, tabs) between words; inside
// '...' every character is itself; inside "..." a backslash before " \ $ `
// is dropped; elsewhere a backslash keeps the next character. nullopt for an
// unterminated quote or a backslash at the end.
std::optional<std::vector<std::string>> command_words(std::string_view text);

// The program's executable as execvp would find it (through PATH when the
// name holds no slash), absolute, with every link resolved: what
// /proc/self/exe reads in its process. Empty when there is none, with
// `error` saying why.
std::string program_executable(const std::string &name, std::string &error);

}  // namespace murn::run
