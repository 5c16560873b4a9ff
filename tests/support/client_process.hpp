// SPDX-License-Identifier: MIT
// Runs a client image in a fresh process. The test runner never loads the
// library itself: every case that depends on the library's process-wide state
// (the once-only setup, the log opened once per process) gets its own process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace murn::test {

struct ClientRun {
    int exit_code = -1;    // exit status, or -1 when killed by a signal
    int signal = 0;        // the killing signal, 0 when it exited
    std::string out;       // everything written to stdout
    std::string err;       // everything written to stderr
    pid_t pid = 0;
    std::optional<std::string> log;  // /log/libmurn.<pid> after the run, if any
};

struct ClientOptions {
    // Runs in the parent after fork and before the client starts, with the
    // client's process id: plants files at the client's log path, say. What
    // is at that path goes when the client has exited, as its log does.
    std::function<void(pid_t)> before_start;
    // Runs in the child (as root, in a private mount namespace) before exec:
    // lays out a different /log for this process only.
    std::function<bool()> in_child_namespace;
    // Runs in the child before exec, after in_child_namespace.
    std::function<bool()> in_child;
    std::vector<std::string> env;  // extra NAME=value entries
    // The directory that holds the image; empty: the one beside the runner.
    std::string image_dir;
};

// Path of a client image built beside the runner, or in image_dir.
std::string client_path(const std::string &name, const std::string &image_dir = {});

// The command line that runs a client image: the words of the environment
// variable MURN_TEST_CLIENT_WRAPPER (a checker such as valgrind), the
// target's emulator, the image and its arguments.
std::vector<std::string> client_command(const std::string &name, const std::vector<std::string> &args,
                                        const std::string &image_dir = {});

// A command line and its environment (this process's, with `env`'s
// NAME=value entries in place of their names', and a bare NAME removed),
// made ready before a fork: the child of a process that may run other
// threads then only calls exec. An allocation there can wait forever on a
// lock that another thread held at the fork.
class PreparedExec {
public:
    PreparedExec(std::vector<std::string> words, const std::vector<std::string> &env);
    PreparedExec(const PreparedExec &) = delete;
    PreparedExec &operator=(const PreparedExec &) = delete;
    // Execs the command; on failure writes why to stderr and exits 127.
    [[noreturn]] void exec() noexcept;

private:
    std::vector<std::string> words_;
    std::vector<std::string> env_;
    std::vector<char *> argv_;
    std::vector<char *> envp_;
};

// The client's log path for a process id.
std::string log_path(pid_t pid);

ClientRun run_client(const std::string &name, const std::vector<std::string> &args,
                     const ClientOptions &options = {});

// Waits for the child pid to end, takes its log (read into `log`, removed)
// and reaps it; the wait status.
int reap_with_log(pid_t pid, std::optional<std::string> &log);

// Reads a whole regular file (links not followed); nullopt for anything else.
std::optional<std::string> read_file(const std::string &path);

bool running_as_root();

}  // namespace murn::test
