// SPDX-License-Identifier: MIT
#include "client_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#ifndef MURN_TEST_BIN_DIR
#error "MURN_TEST_BIN_DIR must name the directory of the client images"
#endif
#ifndef MURN_TEST_EMULATOR
// Starts one client image per call in a forked child and gathers what it leaves behind: exit
// status or signal, both output streams and its log. run_client builds the command through
// client_command and holds the child on a pipe until the parent has cleared the log path and run
// before_start. It then empties both output pipes with drain, and reap_with_log takes the log
// before the process id is given up. The order matters because a log is found by process id alone.
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {

namespace {

// Splits at whitespace with no notion of quotes. Empty text gives no words, which client_command
// relies on when there is no wrapper or no emulator.
std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Reads both pipes to their end without letting either fill up.
void drain(int out_fd, int err_fd, std::string &out, std::string &err) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error retires the pipe: poll skips a negative descriptor,
                // and the loop ends once both are retired. An interrupted read changes nothing and
                // is tried again on the next round.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
}

// A program named without a directory, found the way a shell finds it.
std::string find_program(const std::string &program) {
    const char *path = std::getenv("PATH");
    // execv in run_client does no PATH search, so a bare name is resolved here. With
    // PATH=/opt/bin:/usr/bin, /opt/bin/valgrind is tried before /usr/bin/valgrind; if neither is
    // executable the name is returned unchanged.
    if (program.find('/') != std::string::npos || path == nullptr) {
        return program;
    }
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory, as in a shell.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return program;
}

}  // namespace

std::string client_path(const std::string &name, const std::string &image_dir) {
    return (image_dir.empty() ? std::string(MURN_TEST_BIN_DIR) : image_dir) + "/" + name;
}

std::string log_path(pid_t pid) {
    return "/log/libmurn." + std::to_string(pid);
}

bool running_as_root() {
    return geteuid() == 0;
}

std::optional<std::string> read_file(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;  // a planted FIFO, link or directory is no log
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> client_command(const std::string &name, const std::vector<std::string> &args,
                                        const std::string &image_dir) {
    // A checker such as valgrind runs every client image when asked to.
    const char *wrapper = std::getenv("MURN_TEST_CLIENT_WRAPPER");
    // The wrapper "valgrind -q", no emulator and the argument "hang" give four words: the valgrind
    // found, -q, the image path, hang. program_command strips the wrapper by counting words from
    // the front, so these must come first.
    std::vector<std::string> words = split_words(wrapper != nullptr ? wrapper : "");
    if (!words.empty()) {
        words.front() = find_program(words.front());
    }
    const std::vector<std::string> emulator = split_words(MURN_TEST_EMULATOR);
    words.insert(words.end(), emulator.begin(), emulator.end());
    words.push_back(client_path(name, image_dir));
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

int reap_with_log(pid_t pid, std::optional<std::string> &log) {
    // The log, or a file or directory planted in its place, is read and
    // removed while the exited child still holds its process id: once
    // reaped, the id may go to another runner's client, whose log has the
    // same name.
    siginfo_t info {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    const std::string path = log_path(pid);
    log = read_file(path);
    // unlink reports EISDIR for a directory; rmdir then removes it only if it is empty.
    if (unlink(path.c_str()) != 0 && errno == EISDIR) {
        rmdir(path.c_str());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

PreparedExec::PreparedExec(std::vector<std::string> words, const std::vector<std::string> &env)
    : words_(std::move(words)) {
    const auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **e = environ; *e != nullptr; ++e) {
        env_.emplace_back(*e);
    }
    for (const std::string &entry : env) {
        const std::string name = name_of(entry);
        std::erase_if(env_, [&](const std::string &have) { return name_of(have) == name; });
        if (entry.find('=') != std::string::npos) {
            env_.push_back(entry);
        }
    }
    for (std::string &w : words_) {
        argv_.push_back(w.data());
    }
    argv_.push_back(nullptr);
    for (std::string &e : env_) {
        envp_.push_back(e.data());
    }
    envp_.push_back(nullptr);
}

void PreparedExec::exec() noexcept {
    execve(argv_[0], argv_.data(), envp_.data());
    const char *const why = std::strerror(errno);
    for (const char *part : {"exec ", static_cast<const char *>(argv_[0]), " failed: ", why, "\n"}) {
        static_cast<void>(write(STDERR_FILENO, part, std::strlen(part)));
    }
    _exit(127);
}

ClientRun run_client(const std::string &name, const std::vector<std::string> &args,
                     const ClientOptions &options) {
    PreparedExec command(client_command(name, args, options.image_dir), options.env);

    int out_pipe[2], err_pipe[2], go_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(go_pipe) != 0) {
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(go_pipe[1]);
        char go = 0;
        if (read(go_pipe[0], &go, 1) != 1) {
            _exit(126);
        }
        close(go_pipe[0]);
        if (options.in_child_namespace) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                !options.in_child_namespace()) {
                std::fprintf(stderr, "namespace setup failed: %s\n", std::strerror(errno));
                _exit(125);
            }
        }
        if (options.in_child && !options.in_child()) {
            std::fprintf(stderr, "child setup failed: %s\n", std::strerror(errno));
            _exit(125);
        }
        command.exec();
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(go_pipe[0]);

    ClientRun run;
    run.pid = pid;
    // A log left by an earlier process that had this id is not this run's.
    unlink(log_path(pid).c_str());
    if (options.before_start) {
        options.before_start(pid);
    }
    const char go = 1;
    if (write(go_pipe[1], &go, 1) != 1) {
        run.err = "could not start the client";
    }
    close(go_pipe[1]);
    drain(out_pipe[0], err_pipe[0], run.out, run.err);

    const int status = reap_with_log(pid, run.log);
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

}  // namespace murn::test
