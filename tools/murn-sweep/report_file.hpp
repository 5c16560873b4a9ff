// SPDX-License-Identifier: MIT
// One run of a sweep's JSON document (--json), read back to be run again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murn::sweep {

struct ReportedRun {
    std::size_t number = 0;             // 1-based, in the document's order
    std::string module;
    std::int32_t id = 0;
    std::uint64_t occasion = 0;
    std::string arm;                    // its enable line
    std::vector<std::string> command;   // the program and its arguments as the runs ran them
    std::string copy_dir;               // absolute, or empty
    std::string libc;                   // the runs' murn-run --libc value, or empty
};

// Run `which` of the document at `path`: its number ("7") or
// "M:ID:OCCASION". False, with `error`, when the file cannot be read, is no
// murn-sweep document, or holds no such run.
bool read_reported_run(const std::string &path, const std::string &which, ReportedRun &run, std::string &error);

}  // namespace murn::sweep
