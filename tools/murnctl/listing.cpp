// SPDX-License-Identifier: MIT
#include "listing.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "exit_status.hpp"
#include "locate.hpp"
#include "console/server/runtime_dir.hpp"
#include "stale_dirs.hpp"

namespace murn::ctl {

namespace {

struct Listed {
    long pid;
    std::string command;
    std::string path;
};

std::string process_command(long pid) {
    std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (f == nullptr) {
        return "?";
    }
    char name[64] = {};
    const bool got = std::fgets(name, sizeof name, f) != nullptr;
    std::fclose(f);
    std::string text = got ? name : "?";
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int list_processes() {
    std::vector<std::string> bases = candidate_bases(std::nullopt);
    // Only this user's own bases: root leaves other users' leftovers alone.
    for (const std::string &base : bases) {
        ctl::remove_stale_dirs(base);
    }
    if (geteuid() == 0) {
        // root serves every user's processes: their bases are all visible
        if (DIR *tmp = opendir("/tmp")) {
            while (const struct dirent *e = readdir(tmp)) {
                long uid = 0;
                if (std::strncmp(e->d_name, "murn-", 5) == 0 && ctl::parse_pid(e->d_name + 5, &uid)) {
                    bases.push_back(std::string("/tmp/") + e->d_name);
                }
            }
            closedir(tmp);
        }
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());

    std::vector<Listed> found;
    for (const std::string &base : bases) {
        DIR *dir = opendir(base.c_str());
        if (dir == nullptr) {
            continue;
        }
        while (const struct dirent *e = readdir(dir)) {
            long pid = 0;
            char path[ctl::socket_path_size];
            if (!ctl::parse_pid(e->d_name, &pid) || !ctl::socket_path(base.c_str(), pid, path, sizeof path) ||
                !is_socket(path) || !process_owner(pid)) {
                continue;  // not a process directory, or left by a process that is gone
            }
            found.push_back({pid, process_command(pid), path});
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const Listed &a, const Listed &b) { return a.pid < b.pid; });
    if (found.empty()) {
        std::fprintf(stderr, "murnctl: no process serves a control socket%s\n", tmp_base_problem(geteuid()).c_str());
    }
    for (const Listed &l : found) {
        std::printf("%ld\t%s\t%s\n", l.pid, l.command.c_str(), l.path.c_str());
    }
    return exit_ok;
}

}  // namespace

int run_list(const Options &options) {
    if (options.socket) {
        return usage_error("-l takes no socket");
    }
    if (options.hold) {
        return usage_error("-l takes no --hold");
    }
    return options.words.empty() ? list_processes() : usage_error("-l takes no command");
}

}  // namespace murn::ctl
