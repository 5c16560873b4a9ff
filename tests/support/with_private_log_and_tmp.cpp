// SPDX-License-Identifier: MIT
// with_private_log_and_tmp [--check] COMMAND [ARG...]
//
// Runs the command with /log and /tmp of its own (private_dirs.hpp): the
// suite's programs that are not the runner (pytest) get what the runner's
// cases get. With --check, what is left in them when the command ends is
// listed and fails the run: how a run of the suite shows that its tests
// leave nothing behind. Where they cannot be had (not root) the command runs
// as it is, and --check says that it checked nothing. The exit status is the
// command's, or 1 when it succeeded and left something.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mount_points.hpp"
#include "private_dirs.hpp"

namespace {

pid_t command_pid = 0;

void forward(int sig) {
    if (command_pid > 0) {
        kill(command_pid, sig);
    }
}

void run(char **argv) {
    execvp(argv[0], argv);
    std::fprintf(stderr, "with_private_log_and_tmp: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// The first line of a file, shortened: a debug log's names the module that
// wrote it.
std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line.size() > 120 ? line.substr(0, 120) + "..." : line;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// What lies in dir, one line each, but the directories kept in view and
// those made above them.
void find_left(const std::string &dir, std::vector<std::string> &left) {
    const std::vector<std::string> &kept = murn::test::dirs_kept_in_view();
    for (const std::string &name : entries(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || std::find(kept.begin(), kept.end(), path) != kept.end()) {
            continue;
        }
        if (std::any_of(kept.begin(), kept.end(), [&](const std::string &k) { return murn::test::inside(k, path); })) {
            find_left(path, left);
        } else if (S_ISDIR(st.st_mode)) {
            left.push_back(path + "/ (" + std::to_string(entries(path).size()) + " entries)");
        } else if (S_ISREG(st.st_mode)) {
            left.push_back(path + " (" + std::to_string(st.st_size) + " bytes) " + first_line(path));
        } else {
            left.push_back(path);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    char **command = argv + (check ? 2 : 1);
    if (*command == nullptr) {
        std::fprintf(stderr, "usage: with_private_log_and_tmp [--check] COMMAND [ARG...]\n");
        return 2;
    }
    const std::string why = murn::test::enter_private_log_and_tmp();
    if (!why.empty()) {
        if (check) {
            std::fprintf(stderr, "with_private_log_and_tmp: nothing checked, no /log and /tmp of its own: %s\n",
                         why.c_str());
        }
        run(command);
    }
    if (!check) {
        run(command);
    }
    std::fflush(nullptr);
    command_pid = fork();
    if (command_pid == 0) {
        run(command);
    }
    if (command_pid < 0) {
        std::perror("with_private_log_and_tmp: fork");
        return 1;
    }
    std::signal(SIGINT, SIG_IGN);  // the command, in the same group, gets it and ends
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGTERM, forward);
    std::signal(SIGHUP, forward);
    int status = 0;
    while (waitpid(command_pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::vector<std::string> left;
    find_left("/log", left);
    find_left("/tmp", left);
    if (left.empty()) {
        return code;
    }
    std::sort(left.begin(), left.end());
    std::printf("with_private_log_and_tmp: %s left %zu entries in /log and /tmp:\n", command[0], left.size());
    for (const std::string &line : left) {
        std::printf("  %s\n", line.c_str());
    }
    return code != 0 ? code : 1;
}
