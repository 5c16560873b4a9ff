// SPDX-License-Identifier: MIT
#include "keeper.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "run_processes.hpp"

namespace murn::sweep {

namespace {

using clock = std::chrono::steady_clock;

// How long the keeper goes on killing a run's processes that do not go.
constexpr auto give_up_after = std::chrono::seconds(5);

[[noreturn]] void exec_murn_run(const KeeperJob &job, const std::string &mark) {
    const sigset_t none = [] {
        sigset_t set;
        sigemptyset(&set);
        return set;
    }();
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
    }
    dup2(job.output, 1);
    dup2(job.output, 2);
    if (!job.cwd->empty() && chdir(job.cwd->c_str()) != 0) {
        std::fprintf(stderr, "murn-sweep: cannot enter %s: %s\n", job.cwd->c_str(), std::strerror(errno));
        _exit(126);
    }
    if (!mark.empty()) {
        putenv(const_cast<char *>(mark.c_str()));
    }
    for (const auto &[name, value] : *job.env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char *> argv;
    for (const std::string &word : *job.argv) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "murn-sweep: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

void reap_children() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits up to ms for a signal, and takes it; 0 when none came.
int next_signal(int signals, int ms) {
    pollfd p{signals, POLLIN, 0};
    signalfd_siginfo info{};
    if (poll(&p, 1, ms) == 1 && read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return static_cast<int>(info.ssi_signo);
    }
    return 0;
}

}  // namespace

std::string run_mark() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return "MURN_SWEEP_JOB=" + std::to_string(getpid()) + "-" + std::to_string(now.tv_sec) +
           std::to_string(1000000000L + now.tv_nsec).substr(1);
}

// All at once each round, so that none outlives its parent for long.
Cleared clear_run(int signals, const std::string &mark, bool subreaper, pid_t spared_group) {
    Cleared cleared;
    reap_children();
    // A subreaper without children has no process of the run left: every
    // one of them has a chain of living parents up to it.
    if (subreaper && waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) {
        return cleared;
    }
    const clock::time_point deadline = clock::now() + give_up_after;
    for (bool first = true;; first = false) {
        reap_children();
        const std::vector<RunProcess> processes = run_processes(getpid(), mark);
        if (first) {
            for (const RunProcess &p : processes) {
                cleared.left += p.group != spared_group ? 1 : 0;
            }
        }
        if (processes.empty() && (!subreaper || (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD))) {
            return cleared;
        }
        if (clock::now() >= deadline) {
            cleared.survivors = static_cast<std::uint32_t>(processes.size());
            return cleared;
        }
        for (const RunProcess &p : processes) {
            kill(p.pid, SIGKILL);
        }
        if (signals >= 0) {
            static_cast<void>(next_signal(signals, 5));
        } else {
            usleep(5000);
        }
    }
}

void keep_run(const KeeperJob &job) {
    // The sweep's signals arrive blocked; the keeper takes them through a
    // descriptor of its own. Its parent's end is a stop too.
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&set, signal);
    }
    if (job.dump_signal != 0) {
        sigaddset(&set, job.dump_signal);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
    const int signals = signalfd(-1, &set, SFD_CLOEXEC);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool stopped = getppid() != job.sweep;
    const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    const std::string mark = subreaper ? std::string() : run_mark();

    KeeperReport report;
    const clock::time_point start = clock::now();
    const pid_t run = signals >= 0 ? fork() : -1;
    if (run == 0) {
        exec_murn_run(job, mark);
    }
    close(job.output);
    if (run > 0) {
        report.started = 1;
        setpgid(run, run);  // also here: a kill of the group may come before the child's own call
        if (stopped) {
            kill(-run, SIGKILL);
        }
        for (bool ended = false; !ended;) {
            const int signal = next_signal(signals, -1);
            if (signal == SIGCHLD) {
                int status = 0;
                for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
                    if (pid == run) {
                        report.wait_status = status;
                        ended = true;
                    }
                }
            } else if (signal != 0 && signal == job.dump_signal) {
                kill(-run, signal);
            } else if (signal != 0 && !stopped) {
                stopped = true;
                kill(-run, SIGKILL);
            }
        }
        report.time_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        const Cleared cleared = clear_run(signals, mark, subreaper, stopped ? run : 0);
        report.left = cleared.left;
        report.survivors = cleared.survivors;
    }
    static_cast<void>(write(job.report, &report, sizeof report));
    _exit(0);
}

}  // namespace murn::sweep
