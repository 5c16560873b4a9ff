// SPDX-License-Identifier: MIT
#include "rerun.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dir_copy.hpp"
#include "keeper.hpp"
#include "report_file.hpp"
#include "tool_path.hpp"
#include "tools/common/shell_quote.hpp"

namespace murn::sweep {

namespace {

constexpr int cannot = 2;

int refuse(const std::string &message) {
    std::fprintf(stderr, "murn-sweep: %s\n", message.c_str());
    return cannot;
}

// The terminal's interrupt belongs to the program (or its debugger) while
// it runs, as under system(3). The sweep is the subreaper of what the run
// starts (or marks it, where it cannot be one), and kills what it left once
// it ended, as in a sweep.
int run_and_wait(const std::vector<std::string> &argv, const std::string &cwd) {
    const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    const std::string mark = subreaper ? std::string() : run_mark();
    struct sigaction ignore {};
    struct sigaction old_int {};
    struct sigaction old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            std::fprintf(stderr, "murn-sweep: cannot enter %s: %s\n", cwd.c_str(), std::strerror(errno));
            _exit(cannot);
        }
        if (!mark.empty()) {
            putenv(const_cast<char *>(mark.c_str()));
        }
        std::vector<char *> words;
        for (const std::string &word : argv) {
            words.push_back(const_cast<char *>(word.c_str()));
        }
        words.push_back(nullptr);
        execv(words[0], words.data());
        std::fprintf(stderr, "murn-sweep: cannot run %s: %s\n", words[0], std::strerror(errno));
        _exit(cannot);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0) {
        const Cleared cleared = clear_run(-1, mark, subreaper, 0);
        if (cleared.left > 0) {
            std::fprintf(stderr, "murn-sweep: the run left %u process%s behind: %s\n", cleared.left,
                         cleared.left == 1 ? "" : "es",
                         cleared.survivors == 0 ? "killed" : (std::to_string(cleared.survivors) + " still running").c_str());
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (pid < 0) {
        return refuse(std::string("cannot start murn-run: ") + std::strerror(errno));
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

int rerun(const Options &options) {
    ReportedRun run;
    std::string error;
    if (!read_reported_run(options.rerun_file, options.rerun_run, run, error)) {
        return refuse(error);
    }
    const std::string murn_run = find_murn_run(options.murn_run);
    if (murn_run.empty()) {
        return refuse("murn-run not found (give --murn-run PATH)");
    }
    std::vector<std::string> argv = {murn_run};
    if (!run.libc.empty()) {
        argv.push_back("--libc=" + run.libc);
    }
    if (!options.under.empty()) {
        argv.insert(argv.end(), {"--under", options.under});
    }
    argv.insert(argv.end(), {"--arm", run.arm, "--"});
    argv.insert(argv.end(), run.command.begin(), run.command.end());

    Scratch scratch;
    std::string cwd;
    if (!run.copy_dir.empty()) {
        struct stat st {};
        if (stat(run.copy_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return refuse("the report's --copy-dir " + run.copy_dir + " is no directory any more");
        }
        if (!scratch.make()) {
            return refuse(std::string("cannot make a scratch directory: ") + std::strerror(errno));
        }
        cwd = scratch.path() + "/dir";
        if (!copy_tree(run.copy_dir, cwd, error)) {
            return refuse(error);
        }
    }
    std::fprintf(stderr, "murn-sweep: run %zu of %s, %s:%d occasion %llu%s%s:\n    %s\n", run.number,
                 options.rerun_file.c_str(), run.module.c_str(), static_cast<int>(run.id),
                 static_cast<unsigned long long>(run.occasion), cwd.empty() ? "" : ", in a fresh copy at ",
                 cwd.c_str(), shell_command(argv).c_str());
    return run_and_wait(argv, cwd);
}

}  // namespace murn::sweep
