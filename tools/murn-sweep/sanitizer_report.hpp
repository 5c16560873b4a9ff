// SPDX-License-Identifier: MIT
// A sanitizer's report (AddressSanitizer, UndefinedBehaviorSanitizer,
// ThreadSanitizer, LeakSanitizer), as the run's sanitizer wrote it to the
// log files the sweep named (log_path=PREFIX: PREFIX.PID): its heading and
// the frames of its first stack, which the sweep has it print unsymbolised.
#pragma once

#include <optional>
#include <string>

#include "model.hpp"

namespace murn::sweep {

// What each sanitizer is told in a run: report to PREFIX.PID, unsymbolised,
// and end the program with abort() at the first report.
std::string sanitizer_settings(const std::string &prefix);

// The first report among the files PREFIX.*, the program's own first
// (`program` its process id, 0 when unknown); the files are removed.
std::optional<SanitizerReport> take_sanitizer_report(const std::string &prefix, long program);

// One report's text.
std::optional<SanitizerReport> parse_sanitizer_report(const std::string &text);

}  // namespace murn::sweep
