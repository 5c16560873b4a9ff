// SPDX-License-Identifier: MIT
// murn-sweep: runs a program under murn-run once with every FIP counted
// (the baseline), then once for every occasion of every FIP the baseline
// reached, with the fault armed at exactly that occasion, and reports what
// each fault did to the program: handled, failed, crashed, hung or not
// reached.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backtraces_file.hpp"
#include "command_line.hpp"
#include "counts_file.hpp"
#include "dir_copy.hpp"
#include "merge.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "places.hpp"
#include "plan.hpp"
#include "plan_file.hpp"
#include "progress.hpp"
#include "report_output.hpp"
#include "rerun.hpp"
#include "run_logs.hpp"
#include "runner.hpp"
#include "sanitizer_report.hpp"
#include "shard.hpp"
#include "signatures.hpp"
#include "symbols.hpp"
#include "tool_path.hpp"
#include "tools/common/output_file.hpp"
#include "tools/common/run_status.hpp"
#include "tools/common/backtrace_lines.hpp"
#include "tools/common/shell_quote.hpp"

#ifndef MURN_SWEEP_VERSION
#error "MURN_SWEEP_VERSION must give murn's version"
#endif

namespace murn::sweep {
namespace {

constexpr int bad_input = 2;
constexpr std::uint32_t least_timeout_ms = 1000;
constexpr unsigned baseline_factor = 10;
// How long a hung program has to write its threads' backtraces.
constexpr std::uint32_t dump_grace_ms = 2000;
// The variables each sanitizer reads its options from.
constexpr const char *sanitizer_variables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"};

int refuse(const std::string &message) {
    std::fprintf(stderr, "murn-sweep: %s\n", message.c_str());
    return bad_input;
}

// The last line of a run's output, for a message.
std::string last_line(const std::string &output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.find_last_of('\n') + 1);
}

// What a job leaves in the scratch directory, by its name.
std::string counts_file(const std::string &scratch, const std::string &name) {
    return scratch + "/" + name + ".counts";
}
std::string backtraces_file(const std::string &scratch, const std::string &name) {
    return scratch + "/" + name + ".backtraces";
}
std::string sanitizer_prefix(const std::string &scratch, const std::string &name) {
    return scratch + "/" + name + ".sanitizer";
}

Ending ending_of(Finished &&finished, const std::string &scratch, const std::string &name) {
    Ending ending;
    ending.timed_out = finished.timed_out;
    ending.time_ms = finished.time_ms;
    ending.output_bytes = finished.output_bytes;
    ending.output_tail = std::move(finished.output_tail);
    ending.left_processes = finished.left_processes;
    ending.survivors = finished.survivors;
    if (finished.started && !finished.timed_out) {
        if (WIFSIGNALED(finished.wait_status)) {
            ending.program_ended = true;  // murn-run itself, and the program with it
            ending.signal = WTERMSIG(finished.wait_status);
        } else {
            ending.runner_status = WEXITSTATUS(finished.wait_status);
        }
    }
    if (finished.started) {
        read_counts(counts_file(scratch, name), ending);  // a run killed at its timeout noted its log alone
    }
    // A program past its time that the request for its backtraces ended
    // had not yet taken the request's handler (it was still starting): it
    // hung, it did not crash.
    if (finished.dump_sent && ending.signal == run::dump_signal()) {
        ending.timed_out = true;
        ending.signal.reset();
    }
    read_backtraces(backtraces_file(scratch, name), ending);
    ending.sanitizer = take_sanitizer_report(sanitizer_prefix(scratch, name), ending.program_pid);
    return ending;
}

// A job's murn-run command line and working directory; false, with
// `error`, when its copy of --copy-dir cannot be made.
bool job_for(const Setting &setting, const std::string &scratch, const std::string &name,
             std::vector<std::string> murn_run_options, std::uint32_t timeout_ms, Job &job, std::string &error) {
    job.argv = {setting.murn_run, "--counts", counts_file(scratch, name), "--backtraces", backtraces_file(scratch, name)};
    if (!setting.libc.empty()) {
        job.argv.push_back("--libc=" + setting.libc);
    }
    job.argv.insert(job.argv.end(), murn_run_options.begin(), murn_run_options.end());
    job.argv.emplace_back("--");
    job.argv.insert(job.argv.end(), setting.program.begin(), setting.program.end());
    job.timeout_ms = timeout_ms;
    // A sanitizer's report ends the run as a crash, written where the
    // sweep reads it; the user's own options come first.
    for (const char *variable : sanitizer_variables) {
        const char *given = std::getenv(variable);
        job.env.emplace_back(variable, (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
                                           sanitizer_settings(sanitizer_prefix(scratch, name)));
    }
    job.dump_signal = run::dump_signal();
    job.dump_grace_ms = dump_grace_ms;
    job.dumped = [path = backtraces_file(scratch, name)] { return dump_complete(path); };
    if (!setting.copy_dir.empty()) {
        job.cwd = scratch + "/" + name + ".dir";
        if (!copy_tree(setting.copy_dir, job.cwd, error)) {
            job.argv.clear();
            return false;
        }
    }
    return true;
}

void forget_job(const std::string &scratch, const std::string &name) {
    std::remove(counts_file(scratch, name).c_str());
    std::remove(backtraces_file(scratch, name).c_str());
    remove_tree(scratch + "/" + name + ".dir");
}

int stopped(int signal) {
    std::fprintf(stderr, "murn-sweep: stopped by %s: every run killed\n", signal_name(signal).c_str());
    return 128 + signal;
}

// The checks before anything runs.
bool settle(const Options &options, Setting &setting, std::string &error) {
    setting.murn_run = find_murn_run(options.murn_run);
    if (setting.murn_run.empty()) {
        error = options.murn_run.empty() && std::getenv("MURN_SWEEP_RUN") == nullptr
                    ? "murn-run not found beside murn-sweep (give --murn-run PATH)"
                    : "cannot run murn-run at " +
                          (options.murn_run.empty() ? std::string(std::getenv("MURN_SWEEP_RUN")) : options.murn_run);
        return false;
    }
    setting.program = options.program;
    setting.libc = options.libc;
    if (!options.program_path.empty()) {
        setting.program[0] = options.program_path;
    }
    char resolved[PATH_MAX];
    // A path stays valid in another working directory; a name is looked up in PATH.
    if (setting.program[0].find('/') != std::string::npos) {
        if (realpath(setting.program[0].c_str(), resolved) == nullptr) {
            error = "cannot find " + setting.program[0] + ": " + std::strerror(errno);
            return false;
        }
        setting.program[0] = resolved;
    }
    for (const std::string &output : {options.json_file, options.html_file, options.plan_out}) {
        if (const std::string refusal = output_refusal(output); !output.empty() && !refusal.empty()) {
            error = "cannot write " + output + ": " + refusal;
            return false;
        }
    }
    if (!options.copy_dir.empty()) {
        struct stat st {};
        if (stat(options.copy_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            realpath(options.copy_dir.c_str(), resolved) == nullptr) {
            error = "--copy-dir " + options.copy_dir + " is no directory";
            return false;
        }
        setting.copy_dir = resolved;
    }
    return true;
}

// murn-run's own lines in a run's output.
std::string murn_run_lines(const std::string &output) {
    std::string lines;
    for (std::size_t at = output.find("murn-run: "); at != std::string::npos; at = output.find("\nmurn-run: ", at)) {
        at += output[at] == '\n' ? 1 : 0;
        const std::size_t end = output.find('\n', at);
        lines += "\n  " + output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) {
            break;
        }
    }
    return lines;
}

// The baseline's verdict: empty when the sweep may go on.
std::string baseline_problem(const Ending &baseline, const Options &options) {
    const std::string program = options.program[0];
    if (baseline.timed_out) {
        return "the baseline run of " + program + " did not end within " +
               std::to_string(options.baseline_timeout_ms) + " ms (--baseline-timeout): killed, nothing swept";
    }
    if (!baseline.program_ended) {
        return "cannot start " + program + " under murn-run (exit status " + std::to_string(baseline.runner_status) +
               "): " + last_line(baseline.output_tail);
    }
    if (baseline.sanitizer) {
        return "the baseline run of " + program + " had a sanitizer's report (" + baseline.sanitizer->kind +
               ") with nothing armed: nothing swept";
    }
    if (baseline.signal) {
        return "the baseline run of " + program + " crashed (" + signal_name(*baseline.signal) +
               ") with nothing armed: nothing swept";
    }
    // Counts that an arming left out are no baseline to sweep from.
    if ((baseline.runner_status == run::unarmed_status && baseline.exit_status == 0) ||
        baseline.output_tail.find("murn-run: --count-all: ") != std::string::npos) {
        return "the baseline run of " + program + " armed less than murn-run was told to: nothing swept" +
               murn_run_lines(baseline.output_tail);
    }
    if (!baseline.counted && baseline.exit_status.value_or(0) != 0) {
        return "the baseline run of " + program + " ended with exit status " + std::to_string(*baseline.exit_status) +
               " before it wrote its counts: " + last_line(baseline.output_tail);
    }
    if (!baseline.counted) {
        return program + " wrote no counts: it must be dynamically linked (against libmurn.so, or run with --libc) "
                         "and end through exit";
    }
    return {};
}

// Where the baseline crashed, for the message that refuses it: its
// innermost frame of the program's.
std::string baseline_place(const Ending &baseline, Symbols &symbols) {
    const std::optional<Place> place = place_of(baseline, Outcome::crashed, symbols);
    const std::vector<Frame> frames = place ? signature_frames(place->frames) : std::vector<Frame>{};
    return frames.empty() ? std::string() : "the baseline crashed in " + frame_text(frames.front());
}

// Why the baseline's sites hold no frame, or empty: the unwinder stops at
// the first code without unwind tables (on 32-bit ARM, what gcc built
// without -funwind-tables), and the sites of such a program are one.
std::string shallow_sites(const Plan &plan) {
    std::size_t empty = 0;
    for (const SweptFip &fip : plan.fips) {
        for (const Site &site : fip.sites) {
            empty += site.taken && site.frames.empty() ? 1 : 0;
        }
    }
    if (empty > 0) {
        return std::to_string(empty) + " call site" + (empty == 1 ? " has" : "s have") +
               " no frame: the unwinder found none above murn's libraries (code without unwind tables: "
               "build the program with -funwind-tables)";
    }
    return {};
}

// The swept FIPs' sites, in the baseline's load map.
void resolve_sites(Plan &plan, const Ending &baseline, Symbols &symbols) {
    const LoadMap map(baseline.load_map);
    for (SweptFip &fip : plan.fips) {
        for (const SiteCounts &counted : baseline.sites) {
            if (counted.module != fip.fip.module || counted.id != fip.fip.id) {
                continue;
            }
            for (std::size_t s = 0; s < counted.frames.size() && s < fip.sites.size(); ++s) {
                fip.sites[s].frames = resolve_frames(counted.frames[s], map, false, symbols);
            }
        }
    }
}

// The baseline, and the runs planned from it (none only when `checking`
// a program against a plan, which says what is amiss). 0, or the status to
// exit with: a stop (said), or bad input, with `error`.
int measure(Sweep &sweep, Runner &runner, Symbols &symbols, const std::string &scratch, bool checking,
            std::string &error) {
    const Options &options = sweep.options;
    Job baseline_job;
    std::vector<std::string> baseline_options = log_options(options.keep_logs, true);
    baseline_options.insert(baseline_options.end(), {"--count-all", "--site-depth", std::to_string(options.site_depth)});
    if (!job_for(sweep.setting, scratch, "baseline", baseline_options, options.baseline_timeout_ms, baseline_job,
                 error)) {
        return bad_input;
    }
    const int baseline_stop = runner.run(
        1, 1, [&](std::size_t) { return baseline_job; },
        [&](std::size_t, Finished &&finished) { sweep.baseline = ending_of(std::move(finished), scratch, "baseline"); });
    forget_job(scratch, "baseline");
    sweep.baseline_log = keep_or_remove(sweep.baseline.log, options.keep_logs == KeptLogs::all);
    if (baseline_stop != 0) {
        return stopped(baseline_stop);
    }
    if (const std::string problem = baseline_problem(sweep.baseline, options); !problem.empty()) {
        const std::string place =
            sweep.baseline.signal || sweep.baseline.sanitizer ? baseline_place(sweep.baseline, symbols) : "";
        error = problem + (place.empty() ? "" : "\nmurn-sweep: " + place);
        return bad_input;
    }
    // A program that lacks what a plan's --fip or --module chose: the check
    // names the FIP.
    if (!make_plan(sweep.baseline, options, sweep.plan, error) && !checking) {
        return bad_input;
    }
    error.clear();
    if (sweep.plan.runs.empty() && !checking) {
        error = nothing_to_sweep(sweep.baseline.counts, options);
        return bad_input;
    }
    resolve_sites(sweep.plan, sweep.baseline, symbols);
    sweep.unresolved = Symbols::unavailable();
    sweep.shallow_sites = shallow_sites(sweep.plan);
    sweep.timeout_ms = options.timeout_ms.value_or(std::max(
        least_timeout_ms,
        static_cast<std::uint32_t>(std::min(std::ceil(sweep.baseline.time_ms * baseline_factor), 86400000.0))));
    return 0;
}

// The planned runs, each judged against the baseline, then grouped by
// where they crashed or hung. 0, or the status to exit with: a stop
// (said), or bad input, with `error`.
int run_planned(Sweep &sweep, Runner &runner, Symbols &symbols, const std::string &scratch, std::string &error) {
    const Options &options = sweep.options;
    const std::size_t runs = sweep.plan.runs.size();
    sweep.records.resize(runs);
    Progress progress(runs, options.quiet);
    const auto name_of = [](std::size_t index) { return "run-" + std::to_string(index); };
    // The runner's k-th job is the plan's run order[k].
    const int stop = runner.run(
        runs, options.jobs,
        [&](std::size_t k) {
            const std::size_t index = sweep.plan.order[k];
            const PlannedRun &run = sweep.plan.runs[index];
            Job job;
            std::vector<std::string> run_options = log_options(options.keep_logs, false);
            run_options.insert(run_options.end(), {"--arm", arming_line(sweep.plan.fips[run.fip], options, run.occasion)});
            if (!job_for(sweep.setting, scratch, name_of(index), run_options, sweep.timeout_ms, job, error)) {
                runner.abandon();
            }
            return job;
        },
        [&](std::size_t k, Finished &&finished) {
            const std::size_t index = sweep.plan.order[k];
            const PlannedRun &run = sweep.plan.runs[index];
            const run::CountLine &fip = sweep.plan.fips[run.fip].fip;
            const Ending ending = ending_of(std::move(finished), scratch, name_of(index));
            forget_job(scratch, name_of(index));
            const std::string refused = "murn-run: --arm 1: ";
            const std::size_t at = ending.output_tail.find(refused);
            if (error.empty() && (at != std::string::npos || (!ending.program_ended && !ending.timed_out))) {
                keep_or_remove(ending.log, false);
                error = at != std::string::npos
                            ? "the arming '" + arming_line(sweep.plan.fips[run.fip], options, run.occasion) +
                                  "' was refused: " + last_line(ending.output_tail.substr(0, ending.output_tail.find('\n', at)))
                            : "murn-run could not run " + options.program[0] + ": " + last_line(ending.output_tail);
                runner.abandon();
                return;
            }
            sweep.records[index] = classify(ending, sweep.baseline, fip.module, fip.id);
            sweep.records[index].log =
                keep_or_remove(ending.log, keeps_log(options.keep_logs, sweep.records[index].outcome));
            sweep.records[index].place = place_of(ending, sweep.records[index].outcome, symbols);
            progress.ran(run::fip_label(fip) + " occasion " + std::to_string(run.occasion) +
                         ": " + std::string(outcome_name(sweep.records[index].outcome)));
        });
    progress.end();
    if (stop != 0) {
        return stopped(stop);
    }
    if (!error.empty()) {
        return bad_input;
    }
    group_signatures(sweep);
    return 0;
}

// --plan-out: the plan written, nothing run.
int write_plan(const Sweep &sweep) {
    std::string document;
    std::string id;
    std::string error;
    if (!plan_document(sweep, document, id, error)) {
        return refuse(error);
    }
    const std::string &path = sweep.options.plan_out;
    if (!write_output(path, [&](std::FILE *out) {
            return std::fwrite(document.data(), 1, document.size(), out) == document.size();
        })) {
        return bad_input;
    }
    std::printf("plan %s of %s: %zu run%s of %zu FIP%s, each reckoned at the baseline's %.0f ms; each run's timeout "
                "%u ms\nwritten to %s; its shards: murn-sweep --plan %s --shard K/N --json PART.json\n",
                id.c_str(), program_line(sweep.options).c_str(), sweep.plan.runs.size(),
                sweep.plan.runs.size() == 1 ? "" : "s", sweep.plan.fips.size(), sweep.plan.fips.size() == 1 ? "" : "s",
                sweep.baseline.time_ms, static_cast<unsigned>(sweep.timeout_ms), path.c_str(),
                shell_quote(path).c_str());
    return 0;
}

// With --plan: the program here measured with the plan's options and
// checked against the plan (unless --no-check), then --check's verdict or
// the shard's share of the runs. -1 when the runs are to be made, else the
// status to exit with.
int take_share(Sweep &sweep, const LoadedPlan &plan, Runner &runner, Symbols &symbols, const std::string &scratch) {
    const Options &options = sweep.options;
    std::optional<Sweep> here;
    if (!options.no_check) {
        here.emplace();
        here->options = options;
        here->options.program[0] = options.program_path;
        here->setting = sweep.setting;
        std::string error;
        const int status = measure(*here, runner, symbols, scratch, true, error);
        keep_or_remove(here->baseline_log, false);
        const std::string differs = options.program_path + " does not agree with plan " + plan.id + ": ";
        if (status != 0) {
            return error.empty() ? status : refuse(differs + error);
        }
        if (const std::string reason = disagreement(sweep, *here); !reason.empty()) {
            return refuse(differs + reason + " (a shard runs a build of the program whose FIPs and occasions are "
                                             "the plan's)");
        }
    }
    if (options.check_only) {
        std::printf("%s agrees with plan %s: %zu FIP%s reached as often, %zu run%s\n", options.program_path.c_str(),
                    plan.id.c_str(), sweep.plan.fips.size(), sweep.plan.fips.size() == 1 ? "" : "s",
                    sweep.plan.runs.size(), sweep.plan.runs.size() == 1 ? "" : "s");
        return 0;
    }
    keep_share(sweep, plan, here ? &*here : nullptr);
    return -1;
}

int sweep_main(int argc, char **argv) {
    if (argc > 1 && std::string_view(argv[1]) == "merge") {
        return merge_main(argc - 1, argv + 1);
    }
    const auto started = std::chrono::steady_clock::now();
    Sweep sweep;
    std::string error;
    switch (parse_options(argc, argv, sweep.options, error)) {
    case Parsed::help:
        std::fputs(usage_text, stdout);
        return 0;
    case Parsed::version:
        std::printf("murn-sweep (murn) %s\n", MURN_SWEEP_VERSION);
        return 0;
    case Parsed::bad:
        std::fprintf(stderr, "murn-sweep: %s\n%s", error.c_str(), usage_text);
        return bad_input;
    case Parsed::rerun:
        return rerun(sweep.options);
    case Parsed::run:
        break;
    }
    LoadedPlan plan;
    if (!sweep.options.plan_file.empty() && !take_plan(sweep, plan, error)) {
        return refuse(error);
    }
    const Options &options = sweep.options;
    if (!settle(options, sweep.setting, error)) {
        return refuse(error);
    }
    // Every run is armed by the sweep alone.
    for (const char *name : {"MURN_ARM", "MURN_CONF", "MURN_COUNTS", "MURN_COUNT_ALL"}) {
        unsetenv(name);
    }
    Scratch scratch;
    if (!scratch.make()) {
        return refuse(std::string("cannot make a scratch directory: ") + std::strerror(errno));
    }
    Runner runner;
    Symbols symbols;
    if (options.plan_file.empty()) {
        if (const int status = measure(sweep, runner, symbols, scratch.path(), false, error); status != 0) {
            return error.empty() ? status : refuse(error);
        }
        if (!options.plan_out.empty()) {
            return write_plan(sweep);
        }
    } else if (const int status = take_share(sweep, plan, runner, symbols, scratch.path()); status >= 0) {
        return status;
    }
    if (const int status = run_planned(sweep, runner, symbols, scratch.path(), error); status != 0) {
        return error.empty() ? status : refuse(error);
    }
    sweep.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!write_reports(sweep)) {
        return bad_input;
    }
    return sweep_status(sweep);
}

}  // namespace
}  // namespace murn::sweep

int main(int argc, char **argv) {
    return murn::sweep::sweep_main(argc, argv);
}
