// SPDX-License-Identifier: MIT
#include "log_owner.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

#include "locate.hpp"

namespace murn::ctl {

namespace {

// When the process started, in seconds since the epoch: the boot time and
// the start's clock ticks after it (/proc/PID/stat's 22nd field). The boot
// time is whole seconds, so this is up to a second early.
std::optional<double> started_at(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    // The command in parentheses may hold anything: fields follow its last ')'.
    const std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(end_of_name + 1));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) {
        return std::nullopt;
    }
    std::ifstream system_stat("/proc/stat");
    for (std::string line; std::getline(system_stat, line);) {
        unsigned long long boot = 0;
        const long per_second = sysconf(_SC_CLK_TCK);
        if (std::sscanf(line.c_str(), "btime %llu", &boot) == 1 && per_second > 0) {
            return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(per_second);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string foreign_log(const std::string &path, const struct stat &log, pid_t pid) {
    const std::optional<uid_t> owner = process_owner(pid);
    const std::optional<double> start = started_at(pid);
    if (!owner || !start) {
        return {};
    }
    const std::string process = "process " + std::to_string(pid);
    if (log.st_uid != *owner) {
        return path + " belongs to user " + std::to_string(log.st_uid) + ", and " + process + " runs as user " +
               std::to_string(*owner) + ": it is another process's log, not shown";
    }
    const double written = static_cast<double>(log.st_mtim.tv_sec) + static_cast<double>(log.st_mtim.tv_nsec) / 1e9;
    // A second of slack for the start's precision.
    if (written < *start - 1.0) {
        return path + " was last written before " + process +
               " started: it is the log of an earlier process with that id, not shown";
    }
    return {};
}

}  // namespace murn::ctl
