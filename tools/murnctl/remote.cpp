// SPDX-License-Identifier: MIT
#include "remote.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/shell_quote.hpp"

namespace murn::ctl {

namespace {

// Builds the ssh command line for a remote murnctl, starts it and collects its exit status.
// ssh_command() makes the argument vector, spawn() runs it and wait_exit() reaps it. A caller that
// gets a pid from spawn() has to pass it to wait_exit(); a child whose exec failed is reaped by
// spawn() itself.
std::vector<std::string> words_of(const char *text, const char *fallback) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    // Quotes have no meaning here: "ssh -p 2222" becomes three words, and a quoted blank would
    // still split.
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        words.emplace_back(fallback);
    }
    return words;
}

}  // namespace

bool valid_host(const std::string &host) {
    return !host.empty() && host[0] != '-' && std::none_of(host.begin(), host.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::vector<std::string> ssh_command(const std::string &host, const std::vector<std::string> &remote_words) {
    std::vector<std::string> argv = words_of(std::getenv("MURN_SSH"), "ssh");
    argv.push_back(host);
    const char *remote = std::getenv("MURN_REMOTE_MURNCTL");
    std::string command = shell_quote(remote != nullptr && remote[0] != '\0' ? remote : "murnctl");
    for (const std::string &word : remote_words) {
        command.push_back(' ');
        command.append(shell_quote(word));
    }
    // The remote command is one argument that the shell there splits again, hence the quoting word
    // by word.
    argv.push_back(command);
    return argv;
}

std::optional<int> spawn(const std::vector<std::string> &argv, int stdio_fd, std::string &error) {
    std::vector<char *> args;
    for (const std::string &word : argv) {
        // The pointers lead into argv's strings, which must outlive the exec. Building the list
        // before fork() leaves the child nothing to allocate.
        args.push_back(const_cast<char *>(word.c_str()));
    }
    args.push_back(nullptr);
    // The child reports a failed exec through this pipe (closed on exec).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(report[0]);
        if (stdio_fd >= 0 && (dup2(stdio_fd, STDIN_FILENO) < 0 || dup2(stdio_fd, STDOUT_FILENO) < 0)) {
            // Nothing is written to the pipe here, so spawn() still returns a pid and the failure
            // shows as status 127 from wait_exit().
            _exit(127);
        }
        execvp(args[0], args.data());
        const int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        static_cast<void>(ignored);
        // _exit() leaves alone the stdio buffers copied from the parent, which exit() would flush
        // a second time.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file after a
    // successful exec.
    close(report[1]);
    int e = 0;
    ssize_t n;
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A whole errno value means that exec failed; a successful exec closes the pipe and the read
    // gives 0.
    if (n == static_cast<ssize_t>(sizeof e)) {
        wait_exit(pid);
        error = "cannot run " + argv[0] + ": " + std::strerror(e);
        return std::nullopt;
    }
    return pid;
}

int wait_exit(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    // A child killed by signal 15 gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace murn::ctl
