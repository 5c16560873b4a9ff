// SPDX-License-Identifier: MIT
// Running murn-run children, several at a time: each in a process group of
// its own (a timeout or a stop kills the whole group), its standard output
// and error captured (counted, the last bytes kept), with a time limit.
// The sweep is the children's subreaper, so that what they leave behind
// comes back to it and is reaped too. SIGINT, SIGTERM and SIGHUP stop the
// runs: every child killed and reaped before run() returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace murn::sweep {

struct Job {
    std::vector<std::string> argv;  // argv[0] a path; empty: the job cannot start
    std::string cwd;                // empty: the sweep's own
    std::uint32_t timeout_ms = 0;
};

struct Finished {
    int wait_status = 0;
    bool timed_out = false;
    bool started = true;            // false: fork or exec failed
    double time_ms = 0;
    std::uint64_t output_bytes = 0;
    std::string output_tail;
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
