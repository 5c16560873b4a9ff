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
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_line.hpp"
#include "counts_file.hpp"
#include "dir_copy.hpp"
#include "page/html_page.hpp"
#include "json_report.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "plan.hpp"
#include "progress.hpp"
#include "runner.hpp"
#include "text_report.hpp"
#include "tool_path.hpp"

#ifndef MURN_SWEEP_VERSION
#error "MURN_SWEEP_VERSION must give murn's version"
#endif

namespace murn::sweep {
namespace {

constexpr int bad_input = 2;
constexpr std::uint32_t least_timeout_ms = 1000;
constexpr unsigned baseline_factor = 10;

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

// The scratch directory, removed however the sweep ends.
class Scratch {
public:
    bool make() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/murn-sweep.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~Scratch() {
        if (!path_.empty()) {
            remove_tree(path_);
        }
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Setting {
    std::string murn_run;
    std::string libc;                  // murn-run's --libc value, or empty
    std::vector<std::string> program;  // argv[0] made absolute when it is a path
    std::string copy_dir;              // absolute, or empty
};

Ending ending_of(Finished &&finished, const std::string &counts) {
    Ending ending;
    ending.timed_out = finished.timed_out;
    ending.time_ms = finished.time_ms;
    ending.output_bytes = finished.output_bytes;
    ending.output_tail = std::move(finished.output_tail);
    if (finished.started && !finished.timed_out) {
        if (WIFSIGNALED(finished.wait_status)) {
            ending.program_ended = true;  // murn-run itself, and the program with it
            ending.signal = WTERMSIG(finished.wait_status);
        } else {
            ending.runner_status = WEXITSTATUS(finished.wait_status);
        }
        read_counts(counts, ending);
    }
    return ending;
}

// A job's murn-run command line and working directory; false, with
// `error`, when its copy of --copy-dir cannot be made.
bool job_for(const Setting &setting, const std::string &scratch, const std::string &name,
             std::vector<std::string> murn_run_options, std::uint32_t timeout_ms, Job &job, std::string &error) {
    job.argv = {setting.murn_run, "--counts", scratch + "/" + name + ".counts"};
    if (!setting.libc.empty()) {
        job.argv.push_back("--libc=" + setting.libc);
    }
    job.argv.insert(job.argv.end(), murn_run_options.begin(), murn_run_options.end());
    job.argv.emplace_back("--");
    job.argv.insert(job.argv.end(), setting.program.begin(), setting.program.end());
    job.timeout_ms = timeout_ms;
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
    std::remove((scratch + "/" + name + ".counts").c_str());
    remove_tree(scratch + "/" + name + ".dir");
}

int stopped(int signal) {
    std::fprintf(stderr, "murn-sweep: stopped by %s: every run killed\n", signal_name(signal).c_str());
    return 128 + signal;
}

bool write_file(const std::string &path, const std::function<bool(std::FILE *)> &write) {
    std::FILE *out = std::fopen(path.c_str(), "w");
    bool ok = out != nullptr && write(out);
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "murn-sweep: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    }
    return ok;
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
    char resolved[PATH_MAX];
    // A path stays valid in another working directory; a name is looked up in PATH.
    if (setting.program[0].find('/') != std::string::npos) {
        if (realpath(setting.program[0].c_str(), resolved) == nullptr) {
            error = "cannot find " + setting.program[0] + ": " + std::strerror(errno);
            return false;
        }
        setting.program[0] = resolved;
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
    if (baseline.signal) {
        return "the baseline run of " + program + " crashed (" + signal_name(*baseline.signal) +
               ") with nothing armed: nothing swept";
    }
    if (baseline.counts.empty()) {
        return program + " wrote no counts: it must be dynamically linked (against libmurn.so, or run with --libc) "
                         "and end through exit";
    }
    return {};
}

int sweep_main(int argc, char **argv) {
    const auto started = std::chrono::steady_clock::now();
    Sweep sweep;
    std::string error;
    switch (parse_options(argc, argv, sweep.options, error)) {
    case Parsed::help:
        std::fputs(usage_text, stdout);
        return 0;
    case Parsed::version:
        std::printf("murn-sweep %s\n", MURN_SWEEP_VERSION);
        return 0;
    case Parsed::bad:
        std::fprintf(stderr, "murn-sweep: %s\n%s", error.c_str(), usage_text);
        return bad_input;
    case Parsed::run:
        break;
    }
    const Options &options = sweep.options;
    Setting setting;
    if (!settle(options, setting, error)) {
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

    Job baseline_job;
    if (!job_for(setting, scratch.path(), "baseline", {"--count-all"}, options.baseline_timeout_ms, baseline_job,
                 error)) {
        return refuse(error);
    }
    const int baseline_stop = runner.run(
        1, 1, [&](std::size_t) { return baseline_job; },
        [&](std::size_t, Finished &&finished) {
            sweep.baseline = ending_of(std::move(finished), scratch.path() + "/baseline.counts");
        });
    forget_job(scratch.path(), "baseline");
    if (baseline_stop != 0) {
        return stopped(baseline_stop);
    }
    if (const std::string problem = baseline_problem(sweep.baseline, options); !problem.empty()) {
        return refuse(problem);
    }
    if (!make_plan(sweep.baseline.counts, options, sweep.plan, error)) {
        return refuse(error);
    }
    sweep.timeout_ms = options.timeout_ms.value_or(std::max(
        least_timeout_ms,
        static_cast<std::uint32_t>(std::min(std::ceil(sweep.baseline.time_ms * baseline_factor), 86400000.0))));

    const std::size_t runs = sweep.plan.runs.size();
    sweep.records.resize(runs);
    Progress progress(runs, options.quiet);
    std::string fatal;
    const auto name_of = [](std::size_t index) { return "run-" + std::to_string(index); };
    const int stop = runner.run(
        runs, options.jobs,
        [&](std::size_t index) {
            const PlannedRun &run = sweep.plan.runs[index];
            Job job;
            const std::string line = arming_line(sweep.plan.fips[run.fip], options, run.occasion);
            if (!job_for(setting, scratch.path(), name_of(index), {"--arm", line}, sweep.timeout_ms, job, error)) {
                fatal = error;
                runner.abandon();
            }
            return job;
        },
        [&](std::size_t index, Finished &&finished) {
            const PlannedRun &run = sweep.plan.runs[index];
            const run::CountLine &fip = sweep.plan.fips[run.fip].fip;
            const Ending ending = ending_of(std::move(finished), scratch.path() + "/" + name_of(index) + ".counts");
            forget_job(scratch.path(), name_of(index));
            const std::string refused = "murn-run: --arm 1: ";
            const std::size_t at = ending.output_tail.find(refused);
            if (fatal.empty() && (at != std::string::npos || (!ending.program_ended && !ending.timed_out))) {
                fatal = at != std::string::npos
                            ? "the arming '" + arming_line(sweep.plan.fips[run.fip], options, run.occasion) +
                                  "' was refused: " + last_line(ending.output_tail.substr(0, ending.output_tail.find('\n', at)))
                            : "murn-run could not run " + options.program[0] + ": " + last_line(ending.output_tail);
                runner.abandon();
                return;
            }
            sweep.records[index] = classify(ending, sweep.baseline, fip.module, fip.id);
            progress.ran(fip.module + ":" + std::to_string(fip.id) + " occasion " + std::to_string(run.occasion) +
                         ": " + std::string(outcome_name(sweep.records[index].outcome)));
        });
    progress.end();
    if (stop != 0) {
        return stopped(stop);
    }
    if (!fatal.empty()) {
        return refuse(fatal);
    }
    sweep.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    write_text_report(stdout, sweep);
    std::fflush(stdout);
    bool written = true;
    if (!options.json_file.empty() || !options.html_file.empty()) {
        const std::string json = json_document(sweep);
        if (!options.json_file.empty()) {
            written = write_file(options.json_file, [&](std::FILE *out) {
                return std::fwrite(json.data(), 1, json.size(), out) == json.size();
            }) && written;
        }
        if (!options.html_file.empty()) {
            written = write_file(options.html_file, [&](std::FILE *out) { return write_html_page(out, json); }) &&
                      written;
        }
    }
    if (!written) {
        return bad_input;
    }
    const std::array<std::size_t, outcome_count> totals = outcome_totals(sweep);
    return totals[static_cast<int>(Outcome::crashed)] + totals[static_cast<int>(Outcome::hung)] > 0 ? 1 : 0;
}

}  // namespace
}  // namespace murn::sweep

int main(int argc, char **argv) {
    return murn::sweep::sweep_main(argc, argv);
}
