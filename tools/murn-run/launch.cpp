// SPDX-License-Identifier: MIT
#include "launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What the preloaded library reads, in murn-run's own environment, which
// the program inherits.
void hand_over(const Launch &launch, int report_fd) {
    struct stat st {};
    fstat(report_fd, &st);
    const char *preload = std::getenv("LD_PRELOAD");
    const std::string before = preload != nullptr ? preload : "";
    std::string ours = launch.preload;
    if (!launch.libc_preload.empty()) {
        ours += ":" + launch.libc_preload;
    }
    setenv("LD_PRELOAD", (before.empty() ? "" : before + ":").append(ours).c_str(), 1);
    setenv(preload_variable, launch.preload.c_str(), 1);
    set_or_unset(libc_preload_variable, !launch.libc_preload.empty(), launch.libc_preload);
    set_or_unset(libc_list_variable, !launch.libc_preload.empty(), launch.libc_list);
    set_or_unset(libc_startup_variable, launch.libc_startup, "1");
    setenv(lines_variable, encode_lines(launch.lines).c_str(), 1);
    setenv(report_variable,
           (std::to_string(report_fd) + ":" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
            std::to_string(static_cast<unsigned long long>(st.st_ino)))
               .c_str(),
           1);
    set_or_unset(serve_variable, launch.serve, "1");
    set_or_unset(follow_variable, launch.follow, "1");
    set_or_unset(counts_variable, !launch.counts.empty(), launch.counts);
    set_or_unset(count_all_variable, launch.count_all, "1");
}

[[noreturn]] void exec_program(const Launch &launch, const sigset_t &mask, int error_fd) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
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

// Indices of the lines that ran, as the library reports them.
class Reports {
public:
    explicit Reports(std::size_t lines) : ran_(lines, false) {}

    // read's result.
    ssize_t read_from(int fd) {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                pending_.push_back(buffer[i]);
                continue;
            }
            const unsigned long index = std::strtoul(pending_.c_str(), nullptr, 10);
            if (index < ran_.size()) {
                ran_[index] = true;
            }
            pending_.clear();
        }
        return n;
    }

    bool ran(std::size_t index) const { return ran_[index]; }

private:
    std::vector<bool> ran_;
    std::string pending_;
};

// The program's end, after the counts it wrote at its exit (or alone, when
// a signal gave it no exit): its exit status and its signal stay apart.
void note_end(const std::string &counts, int status) {
    std::FILE *out = std::fopen(counts.c_str(), "a");
    if (out == nullptr) {
        std::fprintf(stderr, "murn-run: cannot write %s: %s\n", counts.c_str(), std::strerror(errno));
        return;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(out, "# signal %d\n", WTERMSIG(status));
    } else {
        std::fprintf(out, "# exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    std::fclose(out);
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
    if (!launch.counts.empty()) {
        unlink(launch.counts.c_str());  // no counts of an earlier run, whatever becomes of this one
    }
    hand_over(launch, report[1]);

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
    if (!exec_failed) {
        for (std::size_t i = 0; i < launch.lines.size(); ++i) {
            if (!reports.ran(i)) {
                std::fprintf(stderr, "murn-run: %s: module %s was never initialised\n", launch.lines[i].place.c_str(),
                             launch.lines[i].module.c_str());
            }
        }
    }
    return exit_status(status);
}

}  // namespace murn::run
