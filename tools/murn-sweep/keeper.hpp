// SPDX-License-Identifier: MIT
// Each run of murn-run has a keeper: a process of the sweep's own, forked
// for the run, that starts murn-run in a process group of its own and is
// the subreaper of everything the run starts, so that a process that
// leaves the group or the session (setsid, a double fork) still comes back
// to it. The dump signal it gets goes on to the run's process group (the
// program's threads then record their frames). When murn-run ends, or the
// sweep stops the run (SIGTERM, SIGINT or
// SIGHUP to the keeper, or the sweep's own end), the keeper kills every
// process of the run that is still there, reaps what comes back to it, and
// reports the run's end to the sweep.
//
// Where the keeper cannot be a subreaper (an emulator may not take the
// request), orphans go to the system's init: the run's processes then also
// carry a mark in their environment, MURN_SWEEP_JOB, by which the keeper
// finds them.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace murn::sweep {

// What the keeper writes to the sweep, once, before it exits.
struct KeeperReport {
    std::int32_t started = 0;       // 0: murn-run could not be forked
    std::int32_t wait_status = 0;   // murn-run's
    std::uint32_t left = 0;         // processes of the run that outlived it (killed)
    std::uint32_t survivors = 0;    // processes of the run still there when the keeper gave up
    double time_ms = 0;             // from murn-run's start to its end
};

struct KeeperJob {
    const std::vector<std::string> *argv;  // murn-run's command line, argv[0] a path
    const std::string *cwd;                // empty: the sweep's own
    const std::vector<std::pair<std::string, std::string>> *env;  // set in murn-run's environment
    int dump_signal = 0;                   // passed on to the run's process group; 0: none
    pid_t sweep = 0;                       // the keeper's parent
    int output = -1;                       // murn-run's standard output and error
    int report = -1;                       // where the report goes
};

// In the child the sweep forked: runs the job and exits.
[[noreturn]] void keep_run(const KeeperJob &job);

// "MURN_SWEEP_JOB=<pid>-<nanoseconds>", the calling process's mark for
// the processes of a run: no other run's, in this sweep or another.
std::string run_mark();

// What a run left once it ended: how many of its processes were still there
// (those of `spared_group` not counted), and how many of them did not die.
struct Cleared {
    std::uint32_t left = 0;
    std::uint32_t survivors = 0;
};

// Kills the processes of the run whose subreaper the calling process is
// (and, with a mark, those that carry it) all at once and again until none
// is left, reaps what comes back, and gives up after 5 s. `signals`: a
// signalfd that SIGCHLD wakes, or -1.
Cleared clear_run(int signals, const std::string &mark, bool subreaper, pid_t spared_group);

}  // namespace murn::sweep
