// SPDX-License-Identifier: MIT
#include "run_processes.hpp"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace murn::sweep {

namespace {

struct Status {
    pid_t parent = 0;
    pid_t group = 0;
    bool live = false;  // neither a zombie nor dead
};

// A small /proc file whole, or empty.
std::string read_small(const std::string &path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20);) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// "pid (comm) state ppid pgrp ...": the name may hold anything, parentheses
// and blanks included, so the fields are read after its last ')'.
bool read_status(pid_t pid, Status &status) {
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size()) {
        return false;
    }
    const char *fields = stat.c_str() + end + 2;
    char *after = nullptr;
    const char state = fields[0];
    status.parent = static_cast<pid_t>(std::strtol(fields + 1, &after, 10));
    status.group = static_cast<pid_t>(std::strtol(after, nullptr, 10));
    status.live = state != 'Z' && state != 'X' && state != 'x';
    return true;
}

bool carries(pid_t pid, const std::string &mark) {
    const std::string environment = read_small("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = environment.find('\0', at);
        const std::string_view entry(environment.data() + at,
                                     (end == std::string::npos ? environment.size() : end) - at);
        if (entry == mark) {
            return true;
        }
        at = end == std::string::npos ? environment.size() : end + 1;
    }
    return false;
}

}  // namespace

std::vector<RunProcess> run_processes(pid_t keeper, const std::string &mark) {
    std::unordered_map<pid_t, Status> all;
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *entry = readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            Status status;
            if (pid > 0 && *end == '\0' && read_status(static_cast<pid_t>(pid), status)) {
                all.emplace(static_cast<pid_t>(pid), status);
            }
        }
        closedir(proc);
    }
    // Whether pid's parents reach the keeper, remembered along each chain.
    std::unordered_map<pid_t, bool> reaches;
    const auto of_run = [&](pid_t pid) {
        std::vector<pid_t> chain;
        bool found = false;
        for (pid_t at = pid; at > 1;) {
            if (at == keeper) {
                found = true;
                break;
            }
            if (const auto known = reaches.find(at); known != reaches.end()) {
                found = known->second;
                break;
            }
            const auto status = all.find(at);
            if (status == all.end() || chain.size() > all.size()) {
                break;
            }
            chain.push_back(at);
            at = status->second.parent;
        }
        for (const pid_t link : chain) {
            reaches[link] = found;
        }
        return found;
    };
    std::vector<RunProcess> found;
    for (const auto &[pid, status] : all) {
        if (pid != keeper && status.live && (of_run(pid) || (!mark.empty() && carries(pid, mark)))) {
            found.push_back({pid, status.group});
        }
    }
    return found;
}

}  // namespace murn::sweep
