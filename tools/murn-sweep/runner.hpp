// SPDX-License-Identifier: MIT
// Running murn-run children, several at a time, each under a keeper of its
// own (keeper.hpp) that kills whatever the run leaves behind, however it
// detached; its standard output and error captured (counted, the last bytes
// kept), with a time limit. A job may ask for a signal before the kill,
// which the program answers (its threads' backtraces). SIGINT, SIGTERM and
// SIGHUP stop the runs: every run killed, with all its processes, before
// run() returns. The sweep is a subreaper too, for what a keeper that is
// gone left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace murn::sweep {

struct Job {
    std::vector<std::string> argv;  // argv[0] a path; empty: the job cannot start
    std::string cwd;                // empty: the sweep's own
    std::vector<std::pair<std::string, std::string>> env;  // set in the child's environment
    std::uint32_t timeout_ms = 0;
    // At the timeout, first this signal to the group, and the kill once
    // `dumped` says the program answered it or the grace is over; 0: the
    // kill at once.
    int dump_signal = 0;
    std::uint32_t dump_grace_ms = 0;
    std::function<bool()> dumped;
};

struct Finished {
    int wait_status = 0;
    bool timed_out = false;
    bool started = true;            // false: fork or exec failed
    bool dump_sent = false;         // past its time, it was asked for its backtraces
    double time_ms = 0;
    std::uint64_t output_bytes = 0;
    std::string output_tail;
    std::uint32_t left_processes = 0;  // processes of the run that outlived murn-run, killed
    std::uint32_t survivors = 0;       // of those, the ones that would not go
};

class Runner {
public:
    Runner();
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Runs jobs 0..count-1, at most `parallel` at a time, each prepared by
    // `prepare` in index order when its turn comes and handed to `done` as
    // it ends (in the order they end). Returns 0, or the signal that stopped
    // the runs.
    int run(std::size_t count, unsigned parallel, const std::function<Job(std::size_t)> &prepare,
            const std::function<void(std::size_t, Finished &&)> &done);

    // A stop signal that came while no runs went on, or 0.
    int stop_signal();

    // From `prepare` or `done`: start no more jobs, kill those running.
    void abandon() { abandoned_ = true; }

private:
    int signals_ = -1;
    int stopped_ = 0;
    bool abandoned_ = false;
};

}  // namespace murn::sweep
