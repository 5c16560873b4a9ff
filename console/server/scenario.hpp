// SPDX-License-Identifier: MIT
// Scenarios: several enable, disable, wait and wakeup lines applied whole.
// Every line is checked before any runs, and none runs if one is refused;
// then they run in order, the lines between two waits under one hold of the
// command lock, so that no other command comes between them. A wait holds
// no lock: other commands run while it waits, and the lines after it are
// checked again, all of them, before the next of them runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/reply.hpp"
#include "session_claims.hpp"

namespace murn::ctl {

// The words after "apply": a file's path (the process reads the file), or
// "- N", the form of the control socket, whose server collects the N lines
// that follow the command before it hands them to apply_scenario.
int apply_command(std::string_view argument, Reply &reply, const std::atomic<bool> *cancel,
                  SessionId session) noexcept;

// Applies the lines of text (each ended by '\n', the last one may lack it).
// Blank lines and lines whose first word starts with '#' are skipped; the
// reply names a refused line by its number.
int apply_scenario(std::string_view text, Reply &reply, const std::atomic<bool> *cancel,
                   SessionId session) noexcept;

// N when the argument of apply is the socket's form "- N" with an N the
// console takes; nullopt otherwise.
std::optional<std::size_t> scenario_line_count(std::string_view argument) noexcept;

}  // namespace murn::ctl
