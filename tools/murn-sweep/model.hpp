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

// Shard K of N of a plan (--shard K/N): the plan's runs K, K+N, K+2N...,
// counted from 1.
struct ShardPosition {
    std::uint32_t index = 0;
    std::uint32_t count = 0;
};

struct Options {
    std::vector<std::string> program;                 // PROGRAM and its arguments, as given
    std::string action = "fail";                      // --action, as given
    std::string arming = "action=fail";               // what each run's enable line carries for it
    std::vector<FipChoice> fips;                      // --fip M:ID or M:NAME
    std::vector<std::string> modules;                 // --module M
    std::uint32_t max_occasions = 50;                 // per call site
    std::uint32_t site_depth = 4;                     // --site-depth: frames of a call site
    std::uint32_t signature_frames = 1;               // --signature-frames: program frames that tell crashes apart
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
    bool every_run = false;                           // --runs: a row per run in the text report
    bool quiet = false;                               // no progress
    KeptLogs keep_logs = KeptLogs::none;
    std::string rerun_file;                           // --rerun FILE RUN: one run of that report again
    std::string rerun_run;
    std::string under;                                // --under with --rerun, or empty
    std::string plan_out;                             // --plan-out FILE: the baseline and the plan, no runs
    std::string plan_file;                            // --plan FILE: runs of a plan made before
    std::optional<ShardPosition> shard;                   // --shard K/N
    bool check_only = false;                          // --check: the program here against the plan, no runs
    bool no_check = false;                            // --no-check: a shard without a baseline of its own
    std::string program_path;                         // --program PATH; with --plan, else the plan's
};

// What the sweep found of its options before anything ran.
struct Setting {
    std::string murn_run;
    std::string libc;                  // murn-run's --libc value, or empty
    std::vector<std::string> program;  // argv[0] made absolute when it is a path
    std::string copy_dir;              // absolute, or empty
};

// One frame of a backtrace or a call site: where in which file, as far as
// the symbols tell.
struct Frame {
    std::uint64_t address = 0;          // in the process (of any machine's: a merge reads other machines' frames)
    std::string object;                 // the file mapped there, or empty
    std::uint64_t offset = 0;           // in the object: the address less the object's load bias
    std::string function;               // empty when unknown
    std::string file;                   // the source file, empty when unknown
    int line = 0;                       // 0 when unknown
};

// A FIP's call sites as the baseline counted them: site s's frames, and
// the site of each occasion in order, as runs of one site.
struct SiteCounts {
    std::string module;
    std::int32_t id = 0;
    std::vector<std::vector<std::uintptr_t>> frames;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> runs;  // (site, occasions in a row)
};

// What a run's thread was doing: a crash (the thread the signal stopped)
// or, for a hung run, the thread the dump signal found.
struct ThreadTrace {
    long pid = 0;
    long tid = 0;
    bool crash = false;
    int signal = 0;
    int code = 0;
    std::uintptr_t address = 0;         // the fault's address (si_addr)
    std::vector<std::uintptr_t> frames; // innermost first; the first is exact
    std::string load_map;               // the process's maps, when the record holds them
};

// A sanitizer's report in the run's output: its heading and the frames of
// its first stack.
struct SanitizerReport {
    std::string kind;                   // "AddressSanitizer: heap-buffer-overflow"
    long pid = 0;
    std::vector<std::uintptr_t> frames; // exact first, then return addresses
    std::vector<std::pair<std::string, std::uint64_t>> places;  // (object, offset) of each frame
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
    std::vector<SiteCounts> sites;      // with --site-depth
    std::string load_map;               // the program's maps as its counts file gives them
    long program_pid = 0;               // from the backtraces file
    std::vector<ThreadTrace> traces;    // the program's own, from the backtraces file
    std::optional<SanitizerReport> sanitizer;
};

// One call site of a swept FIP: its frames (the program's) and its
// occasions, as ranges of the FIP's occasions.
struct Site {
    bool taken = true;                  // false: the baseline gave no sites, this one stands for every occasion
    std::vector<Frame> frames;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // (first occasion, count)
    std::uint64_t occasions = 0;
};

// A FIP the sweep runs, with the occasions its runs fire at.
struct SweptFip {
    run::CountLine fip;                 // as the baseline counted it: fip.reached occasions
    std::vector<std::uint64_t> occasions;
    std::vector<Site> sites;            // empty when the baseline took none
};

struct PlannedRun {
    std::size_t fip = 0;                // index in Plan::fips
    std::uint64_t occasion = 0;         // 1-based
    std::optional<std::size_t> site;    // index in the FIP's sites
};

struct Plan {
    std::vector<SweptFip> fips;         // in sweep order
    std::vector<run::CountLine> uncovered;
    std::vector<PlannedRun> runs;       // by FIP, then occasion
    std::vector<std::size_t> order;     // the runs' indices as they start: every site's first occasion first
};

enum class Outcome { handled, failed, crashed, hung, not_reached };
inline constexpr int outcome_count = 5;

// Where a crashed or hung run was: the crash, the sanitizer's report or the
// hung program's thread, its frames resolved.
struct Place {
    std::optional<std::string> signal;  // the fatal signal a record noted
    std::optional<std::uint64_t> address;  // the fault's address
    std::optional<std::string> sanitizer;  // the report's heading
    std::vector<Frame> frames;          // innermost first; empty: nothing recorded
};

struct RunRecord {
    Outcome outcome = Outcome::handled;
    std::optional<int> exit_status;
    std::optional<std::string> signal;
    std::optional<std::uint64_t> fired;
    double time_ms = 0;
    std::string log;                    // its debug log, kept (--keep-logs), or empty
    std::uint32_t left_processes = 0;
    std::uint32_t survivors = 0;
    std::optional<Place> place;         // crashed and hung runs
    std::optional<std::size_t> signature;  // index in Sweep::signatures
};

// Crashed or hung runs that end at the same place of the program.
struct Signature {
    Outcome outcome = Outcome::crashed;
    std::string status;                 // "SIGSEGV", "AddressSanitizer: heap-buffer-overflow", "SIGKILL"
    std::vector<Frame> frames;          // from the innermost frame of the program's
    std::vector<std::size_t> runs;      // indices in the plan's runs, ascending
};

// The plan a shard's runs come from, as its document names it.
struct ShardOf {
    std::string plan_id;
    std::string plan_document;          // the plan as its file holds it, so that the shards alone merge
    ShardPosition position;
    std::vector<std::size_t> runs;      // the plan's index of each of the shard's runs
};

struct Sweep {
    Options options;
    Setting setting;
    std::uint32_t timeout_ms = 0;       // the per-run timeout used
    Ending baseline;
    std::string baseline_log;           // the baseline's debug log, kept (--keep-logs all), or empty
    Plan plan;
    std::vector<RunRecord> records;     // one per planned run, in the plan's order
    std::vector<Signature> signatures;  // in the order of their first run
    std::string unresolved;             // why frames have no function or line, or empty
    std::string shallow_sites;          // why call sites have no frames, or empty
    double elapsed_ms = 0;
    std::optional<ShardOf> shard;       // a shard of a plan (--plan, --shard)
};

}  // namespace murn::sweep
