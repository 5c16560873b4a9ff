// SPDX-License-Identifier: MIT
#include "launch.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log_policy.hpp"
#include "tools/common/output_file.hpp"
#include "unarmed_lines.hpp"
#include "sanitizer_runtime.hpp"
#include "under.hpp"

namespace murn::run {

namespace {

// Signals sent to murn-run by a process go on to the program; the same
// signals from the terminal reach the program by themselves, as it is in
// the terminal's foreground group too, and are not sent twice.
constexpr int passed_on[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

void set_or_unset(const char *name, bool set, const std::string &value) {
    if (set) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// A sealed file in memory that holds the lines, which the program inherits;
// -1, with errno, when it cannot be made.
int lines_file(const std::vector<StartLine> &lines) {
    const std::string text = encode_lines(lines);
    const int fd = memfd_create("murn-run start-up lines", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // The program and its children read it, and none of them changes it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    fcntl(fd, F_SETFD, 0);
    return fd;
}

// What the preloaded library reads, in murn-run's own environment, which
// the program inherits; false when the lines cannot be handed over.
bool hand_over(const Launch &launch, int report_fd) {
    if (launch.lines.empty()) {
        unsetenv(lines_variable);
    } else if (const int fd = lines_file(launch.lines); fd >= 0) {
        setenv(lines_variable, descriptor_value(fd).c_str(), 1);
    } else {
        std::fprintf(stderr, "murn-run: cannot hand the start-up lines over: %s\n", std::strerror(errno));
        return false;
    }
    const char *preload = std::getenv("LD_PRELOAD");
    std::string before = preload != nullptr ? preload : "";
    // Not under --under: the command the program runs under would take the
    // runtime too.
    std::string unfound;
    const std::string runtime =
        launch.target.empty() ? sanitizer_runtime(program_executable(launch.argv[0], unfound)) : std::string();
    // Unless the user preloads it already (taking it out would change the list).
    const bool add_runtime = !runtime.empty() && without_entry(before, runtime) == without_entry(before, "");
    if (add_runtime) {
        before = runtime + (before.empty() ? "" : ":" + before);
    }
    std::string ours = launch.preload;
    if (!launch.libc_preload.empty()) {
        ours += ":" + launch.libc_preload;
    }
    setenv("LD_PRELOAD", (before.empty() ? "" : before + ":").append(ours).c_str(), 1);
    setenv(preload_variable, launch.preload.c_str(), 1);
    set_or_unset(libc_preload_variable, !launch.libc_preload.empty(), launch.libc_preload);
    set_or_unset(libc_list_variable, !launch.libc_preload.empty(), launch.libc_list);
    set_or_unset(libc_startup_variable, launch.libc_startup, "1");
    setenv(report_variable, descriptor_value(report_fd).c_str(), 1);
    set_or_unset(runtime_variable, add_runtime, runtime);
    set_or_unset(serve_variable, launch.serve, "1");
    set_or_unset(follow_variable, launch.follow, "1");
    set_or_unset(counts_variable, !launch.counts.empty(), launch.counts);
    set_or_unset(count_all_variable, launch.count_all, "1");
    set_or_unset(log_variable, !launch.log, "off");
    set_or_unset(target_variable, !launch.target.empty(), launch.target);
    set_or_unset(site_depth_variable, launch.site_depth > 0, std::to_string(launch.site_depth));
    set_or_unset(backtraces_variable, !launch.backtraces.empty(), launch.backtraces);
    return true;
}

// Where the program's log is, noted in the counts file by the program's
// own process before it starts: a program killed before its exit writes no
// counts, and one that exits writes the note again with them.
void note_log(const std::string &counts) {
    std::string error;
    static_cast<void>(append_output(counts, log_note + log_path(getpid()) + "\n", error));
}

// A new backtraces file, headed; false with a message when it cannot be made.
bool start_backtraces(const std::string &path) {
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr || std::fprintf(out, "%s\n", backtraces_header) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "murn-run: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void note_program(const std::string &path, pid_t pid) {
    if (std::FILE *out = std::fopen(path.c_str(), "a")) {
        std::fprintf(out, "program %d\n", static_cast<int>(pid));
        std::fclose(out);
    }
}

[[noreturn]] void exec_program(const Launch &launch, const sigset_t &mask, int error_fd) {
    if (!launch.backtraces.empty()) {
        signal(dump_signal(), SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (!launch.counts.empty() && launch.log && launch.target.empty()) {
        note_log(launch.counts);
    }
    std::vector<char *> argv;
    for (const std::string &word : launch.argv) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    const int error = errno;
    static_cast<void>(write(error_fd, &error, sizeof error));
    _exit(error == ENOENT ? 127 : 126);
}

// The lines' outcomes, and whether the library started in any process, as
// the library reports them.
class Reports {
public:
    explicit Reports(std::size_t lines) : outcomes_(lines) {}

    // read's result.
    ssize_t read_from(int fd) {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                pending_.push_back(buffer[i]);
                continue;
            }
            if (pending_ == started_report) {
                started_ = true;
            } else {
                outcomes_.take(pending_);
            }
            pending_.clear();
        }
        return n;
    }

    const LineOutcomes &outcomes() const { return outcomes_; }
    bool started() const { return started_; }

private:
    LineOutcomes outcomes_;
    std::string pending_;
    bool started_ = false;
};

// The program's end, after the counts it wrote at its exit (or alone, when
// a signal gave it no exit): its exit status and its signal stay apart.
void note_end(const std::string &counts, int status) {
    const std::string line = WIFSIGNALED(status)
                                 ? "# signal " + std::to_string(WTERMSIG(status)) + "\n"
                                 : "# exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 1) + "\n";
    if (std::string error; !append_output(counts, line, error)) {
        std::fprintf(stderr, "murn-run: %s\n", error.c_str());
    }
}

int exit_status(int status) {
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int launch(const Launch &launch) {
    int report[2];
    int exec_error[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0 || pipe2(exec_error, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "murn-run: %s\n", std::strerror(errno));
        return 2;
    }
    fcntl(report[1], F_SETFD, 0);  // the program inherits it
    // No counts of an earlier run, whatever becomes of this one; murn-run
    // checked that nothing but a regular file is there.
    if (!launch.counts.empty() && output_refusal(launch.counts).empty()) {
        unlink(launch.counts.c_str());
    }
    if (!hand_over(launch, report[1])) {
        return 2;
    }
    if (!launch.backtraces.empty()) {
        if (!start_backtraces(launch.backtraces)) {
            return 2;
        }
        // Sent to the program's whole process group: the program's to answer.
        signal(dump_signal(), SIG_IGN);
    }

    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    for (const int signal : passed_on) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    const int signals = signalfd(-1, &blocked, SFD_CLOEXEC);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        exec_program(launch, previous, exec_error[1]);
    }
    close(report[1]);
    close(exec_error[1]);
    if (pid > 0 && !launch.backtraces.empty()) {
        note_program(launch.backtraces, pid);
    }
    if (pid < 0 || signals < 0) {
        std::fprintf(stderr, "murn-run: cannot start %s: %s\n", launch.argv[0].c_str(), std::strerror(errno));
        return 2;
    }
    int error = 0;
    const bool exec_failed = read(exec_error[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    close(exec_error[0]);
    if (exec_failed) {
        std::fprintf(stderr, "murn-run: cannot run %s: %s\n", launch.argv[0].c_str(), std::strerror(error));
    }

    Reports reports(launch.lines.size());
    int status = 0;
    bool reading = true;
    for (bool running = true; running;) {
        struct pollfd fds[2] = {{signals, POLLIN, 0}, {reading ? report[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents != 0) {
            const ssize_t n = reports.read_from(report[0]);
            reading = n > 0 || (n < 0 && errno == EINTR);
        }
        signalfd_siginfo info {};
        if ((fds[0].revents & POLLIN) == 0 || read(signals, &info, sizeof info) != sizeof info) {
            continue;
        }
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGCHLD) {
            running = waitpid(pid, &status, WNOHANG) == 0;
        } else if (info.ssi_code != SI_KERNEL) {
            kill(pid, signal);
        }
    }
    // What the program wrote before it ended is there to read; what its
    // children may write later is not waited for.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    while (reading && reports.read_from(report[0]) > 0) {
    }
    if (!exec_failed && !launch.counts.empty()) {
        note_end(launch.counts, status);
    }
    if (exec_failed) {
        return exit_status(status);
    }
    if (!reports.started()) {
        std::fprintf(stderr,
                     "murn-run: libmurn_run.so never started in %s, so nothing was armed: the loader ignores the "
                     "preload in a set-user-ID, set-group-ID or statically linked program, and in one of another "
                     "machine\n",
                     (launch.target.empty() ? launch.argv[0] : launch.target).c_str());
        return settle_unstarted(launch.lines.size(), exit_status(status), launch.lenient);
    }
    return settle_lines(launch.lines, reports.outcomes(), exit_status(status), launch.lenient);
}

}  // namespace murn::run
