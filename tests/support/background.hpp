// SPDX-License-Identifier: MIT
// A client image that keeps running while a test talks to it: a server on a
// control socket, the served demo. Its output is read as it comes, so a test
// can wait for what the process prints.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/client_process.hpp"

namespace murn::test {

class Background {
public:
    Background(const std::string &name, const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        PreparedExec command(client_command(name, args), env);
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // A runner killed on a timeout takes its background processes along.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            command.exec();
        }
        close(out[1]);
        out_fd_ = out[0];
    }

    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    ~Background() {
        if (pid_ > 0 && !stopped_) {
            stop(SIGKILL);
        }
    }

    pid_t pid() const { return pid_; }

    // Everything printed so far.
    const std::string &output() const { return output_; }

    // Waits until the output holds needle after offset `from`; the position
    // just past it, or nullopt when the time ran out or the process ended.
    std::optional<std::size_t> wait_for(const std::string &needle, std::size_t from = 0,
                                        std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t at = output_.find(needle, from);
            if (at != std::string::npos) {
                return at + needle.size();
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return std::nullopt;
            }
        }
    }

    // Sends sig, waits for the end and reads the rest of the output. The exit
    // status, or -1 when a signal ended the process.
    int stop(int sig = SIGTERM) {
        stopped_ = true;
        kill(pid_, sig);
        while (read_some(-1)) {
        }
        const int status = reap_with_log(pid_, log_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The process's debug log as it was when the process ended.
    const std::optional<std::string> &log() const { return log_; }

private:
    bool read_some(int timeout_ms) {
        if (out_fd_ < 0) {
            return false;
        }
        struct pollfd p = {out_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool stopped_ = false;
    std::string output_;
    std::optional<std::string> log_;
};

// A fresh directory of mode `mode` that is removed with everything in it.
class TempDir {
public:
    explicit TempDir(mode_t mode = 0700) {
        char pattern[] = "/tmp/murn-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
            chmod(pattern, mode);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir() {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            static_cast<void>(std::system(command.c_str()));
        }
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace murn::test
