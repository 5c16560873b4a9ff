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

// A FIP that --fip names: by its id, or by the name FIP_DECLARE gave it
// (id 0 then).
struct FipChoice {
    std::string module;
    std::int32_t id = 0;
    std::string name;
};

// Which runs keep the program's debug log (--keep-logs); the others run
// with it off.
enum class KeptLogs { none, failed, all };

struct Options {
    std::vector<std::string> program;                 // PROGRAM and its arguments, as given
    std::string action = "fail";                      // --action, as given
    std::string arming = "action=fail";               // what each run's enable line carries for it
    std::vector<FipChoice> fips;                      // --fip M:ID or M:NAME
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
    KeptLogs keep_logs = KeptLogs::none;
    std::string rerun_file;                           // --rerun FILE RUN: one run of that report again
    std::string rerun_run;
    std::string under;                                // --under with --rerun, or empty
};

// What the sweep found of its options before anything ran.
struct Setting {
    std::string murn_run;
    std::string libc;                  // murn-run's --libc value, or empty
    std::vector<std::string> program;  // argv[0] made absolute when it is a path
    std::string copy_dir;              // absolute, or empty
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
    bool counted = false;               // the program wrote its counts (a program without FIPs, none)
    std::vector<run::CountLine> counts; // one per FIP, a module's dummy record left out
    std::string log;                    // the program's debug log, as noted, or empty
    std::uint32_t left_processes = 0;   // processes of the run that outlived it (killed by the sweep)
    std::uint32_t survivors = 0;        // of those, the ones that would not die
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
    std::string log;                    // its debug log, kept (--keep-logs), or empty
    std::uint32_t left_processes = 0;
    std::uint32_t survivors = 0;
};

struct Sweep {
    Options options;
    Setting setting;
    std::uint32_t timeout_ms = 0;       // the per-run timeout used
    Ending baseline;
    std::string baseline_log;           // the baseline's debug log, kept (--keep-logs all), or empty
    Plan plan;
    std::vector<RunRecord> records;     // one per planned run, in the plan's order
    double elapsed_ms = 0;
};

}  // namespace murn::sweep
