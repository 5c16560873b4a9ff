// SPDX-License-Identifier: MIT
// What a sweep knows, from its options to its last run: the structures its
// parts hand each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/count_lines.hpp"

namespace murn::sweep {

struct Options {
    std::vector<std::string> program;                 // PROGRAM and its arguments, as given
    std::string action = "fail";                      // --action, as given
    std::string arming = "action=fail";               // what each run's enable line carries for it
    std::vector<std::pair<std::string, std::int32_t>> fips;  // --fip M:ID
    std::vector<std::string> modules;                 // --module M
    std::uint32_t max_occasions = 50;
    std::uint64_t seed = 0;
    std::optional<std::uint32_t> timeout_ms;          // --timeout; else from the baseline
    std::uint32_t baseline_timeout_ms = 60000;
    std::uint32_t jobs = 1;
    std::string copy_dir;                             // --copy-dir, or empty
    std::string json_file;
    std::string html_file;
    std::string murn_run;                             // --murn-run, or empty: found beside murn-sweep
    std::string libc;                                 // --libc: "all" or its list of functions; else empty
    bool times = true;                                // the table's time column
    bool quiet = false;                               // no progress
};

// How one run of murn-run ended.
struct Ending {
    bool timed_out = false;             // killed by the sweep
    std::optional<int> exit_status;     // the program's, as murn-run noted it
    std::optional<int> signal;          // the signal that ended the program
    bool program_ended = false;         // murn-run noted the program's end (else it never ran)
    int runner_status = 0;              // murn-run's own exit status
    double time_ms = 0;
    std::uint64_t output_bytes = 0;
    std::string output_tail;            // the last bytes of its output
    std::vector<run::CountLine> counts; // empty when the program wrote none
};

// A FIP the sweep runs, with the occasions its runs fire at.
struct SweptFip {
    run::CountLine fip;                 // as the baseline counted it: fip.reached occasions
    std::vector<std::uint64_t> occasions;
};

struct PlannedRun {
    std::size_t fip = 0;                // index in Plan::fips
    std::uint64_t occasion = 0;         // 1-based
};

struct Plan {
    std::vector<SweptFip> fips;         // in sweep order
    std::vector<run::CountLine> uncovered;
    std::vector<PlannedRun> runs;       // in sweep order
};

enum class Outcome { handled, failed, crashed, hung, not_reached };
inline constexpr int outcome_count = 5;

struct RunRecord {
    Outcome outcome = Outcome::handled;
    std::optional<int> exit_status;
    std::optional<std::string> signal;
    std::optional<std::uint64_t> fired;
    double time_ms = 0;
};

struct Sweep {
    Options options;
    std::uint32_t timeout_ms = 0;       // the per-run timeout used
    Ending baseline;
    Plan plan;
    std::vector<RunRecord> records;     // one per planned run, in the plan's order
    double elapsed_ms = 0;
};

}  // namespace murn::sweep
