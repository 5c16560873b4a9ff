// SPDX-License-Identifier: MIT
#include "runner.hpp"

#include <algorithm>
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
#include <unistd.h>

#include "keeper.hpp"

namespace murn::sweep {

namespace {

using clock = std::chrono::steady_clock;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t tail_size = 4096;
// How often a program that was asked for its backtraces is looked at.
constexpr auto dump_poll = std::chrono::milliseconds(20);

struct Running {
    std::size_t index = 0;
    pid_t pid = -1;     // the run's keeper
    int output = -1;
    int report = -1;    // the keeper's report
    bool output_ended = false;  // end of file seen: polled no more, or poll would not wait
    clock::time_point start;
    clock::time_point deadline;
    bool dumping = false;               // the dump signal sent, the kill to come
    clock::time_point kill_at;
    int dump_signal = 0;
    std::uint32_t dump_grace_ms = 0;
    std::function<bool()> dumped;
    Finished finished;
};

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (const int signal : stop_signals) {
        sigaddset(&set, signal);
    }
    return set;
}

void keep_output(Running &job) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(job.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            job.output_ended = true;
        }
        if (n <= 0) {
            return;
        }
        job.finished.output_bytes += static_cast<std::uint64_t>(n);
        job.finished.output_tail.append(buffer, static_cast<std::size_t>(n));
        if (job.finished.output_tail.size() > 2 * tail_size) {
            job.finished.output_tail.erase(0, job.finished.output_tail.size() - tail_size);
        }
    }
}

bool start(const Job &job, Running &running) {
    int output[2];
    int report[2];
    if (job.argv.empty() || pipe2(output, O_CLOEXEC) != 0) {
        running.finished.started = false;
        return false;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        running.finished.started = false;
        return false;
    }
    running.start = clock::now();
    running.deadline = running.start + std::chrono::milliseconds(job.timeout_ms);
    const pid_t sweep = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(output[0]);
        close(report[0]);
        keep_run(KeeperJob{&job.argv, &job.cwd, &job.env, job.dump_signal, sweep, output[1], report[1]});
    }
    close(output[1]);
    close(report[1]);
    if (pid < 0) {
        close(output[0]);
        close(report[0]);
        running.finished.started = false;
        return false;
    }
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    running.dump_signal = job.dump_signal;
    running.dump_grace_ms = job.dump_grace_ms;
    running.dumped = job.dumped;
    running.pid = pid;
    running.output = output[0];
    running.report = report[0];
    return true;
}

// The keeper's report, written before it exited; without one (a keeper
// killed from outside), the run counts as not started.
void take_report(Running &job) {
    KeeperReport report;
    ssize_t n = 0;
    while ((n = read(job.report, &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close(job.report);
    job.report = -1;
    if (n != static_cast<ssize_t>(sizeof report) || report.started == 0) {
        job.finished.started = false;
        return;
    }
    job.finished.wait_status = report.wait_status;
    job.finished.dump_sent = job.dumping;
    job.finished.time_ms = report.time_ms;
    job.finished.left_processes = report.left;
    job.finished.survivors = report.survivors;
}

// What a keeper that is gone left comes back to the sweep, its subreaper:
// reaped until none is left, for a while at most.
void reap_orphans() {
    const clock::time_point give_up = clock::now() + std::chrono::seconds(2);
    for (int status = 0;;) {
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            continue;
        }
        if ((pid < 0 && errno != EINTR) || clock::now() >= give_up) {
            return;
        }
        usleep(5000);
    }
}

}  // namespace

Runner::Runner() {
    const sigset_t set = handled_signals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

Runner::~Runner() {
    if (signals_ >= 0) {
        close(signals_);
    }
}

int Runner::stop_signal() {
    signalfd_siginfo info{};
    while (stopped_ == 0 && read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
            stopped_ = static_cast<int>(info.ssi_signo);
        }
    }
    return stopped_;
}

int Runner::run(std::size_t count, unsigned parallel, const std::function<Job(std::size_t)> &prepare,
                const std::function<void(std::size_t, Finished &&)> &done) {
    std::vector<Running> running;
    std::size_t next = 0;
    const auto finish = [&](std::size_t at) {
        Running &job = running[at];
        keep_output(job);
        close(job.output);
        take_report(job);
        const std::size_t index = job.index;
        Finished finished = std::move(job.finished);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
        done(index, std::move(finished));
    };
    const auto reap = [&] {
        for (pid_t pid; (pid = waitpid(-1, nullptr, WNOHANG)) > 0;) {
            for (std::size_t at = 0; at < running.size(); ++at) {
                if (running[at].pid == pid) {
                    finish(at);
                    break;
                }
            }
        }
    };
    while (stop_signal() == 0 && !abandoned_ && (next < count || !running.empty())) {
        while (!abandoned_ && next < count && running.size() < parallel) {
            Running job;
            job.index = next;
            const Job what = prepare(next++);
            if (!start(what, job)) {
                done(job.index, std::move(job.finished));
                continue;
            }
            running.push_back(std::move(job));
        }
        const clock::time_point now = clock::now();
        clock::time_point soonest = now + std::chrono::hours(1);
        for (Running &job : running) {
            if (!job.finished.timed_out && !job.dumping && job.deadline <= now) {
                if (job.dump_signal != 0) {
                    job.dumping = true;
                    job.kill_at = now + std::chrono::milliseconds(job.dump_grace_ms);
                    kill(job.pid, job.dump_signal);  // the keeper passes it to the run
                } else {
                    job.finished.timed_out = true;
                    kill(job.pid, SIGTERM);  // the keeper kills the run
                }
            }
            if (job.dumping && !job.finished.timed_out && (now >= job.kill_at || (job.dumped && job.dumped()))) {
                job.finished.timed_out = true;
                kill(job.pid, SIGTERM);  // the keeper kills the run
            }
            if (job.dumping && !job.finished.timed_out) {
                soonest = std::min(soonest, now + dump_poll);
            } else if (!job.finished.timed_out && job.deadline < soonest) {
                soonest = job.deadline;
            }
        }
        // Reaped before each poll too: stop_signal() reads a SIGCHLD that
        // came after the last reaping, and the poll would not wake for it.
        reap();
        if (running.empty()) {
            continue;
        }
        // A program may close its output and go on: its pipe is then left
        // out, or poll would return at once until the program ends.
        std::vector<pollfd> fds{{signals_, POLLIN, 0}};
        for (const Running &job : running) {
            fds.push_back({job.output_ended ? -1 : job.output, POLLIN, 0});
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
        if (poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                keep_output(running[i - 1]);
            }
        }
        reap();
    }
    // Stopped or abandoned: every run killed by its keeper, every keeper
    // reaped, none reported.
    for (const Running &job : running) {
        kill(job.pid, SIGTERM);
    }
    for (const Running &job : running) {
        while (waitpid(job.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(job.output);
        close(job.report);
    }
    reap_orphans();
    return stopped_;
}

}  // namespace murn::sweep
