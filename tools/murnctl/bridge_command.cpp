// SPDX-License-Identifier: MIT
#include "bridge_command.hpp"

#include <csignal>
#include <optional>
#include <string>
#include <unistd.h>

#include "bridge.hpp"
#include "connection.hpp"
#include "exit_status.hpp"
#include "locate.hpp"
#include "console/server/runtime_dir.hpp"

namespace murn::ctl {

int run_bridge(const Options &options) {
    if (options.socket || options.hold || options.list || options.host) {
        return usage_error("--bridge takes a process id only");
    }
    long pid = 0;
    if (options.words.size() != 1 || !ctl::parse_pid(options.words.front().c_str(), &pid)) {
        return usage_error("usage: murnctl --bridge PID");
    }
    std::string error;
    const std::optional<std::string> path = locate(pid, error);
    if (!path) {
        return failure(error);
    }
    const int fd = connect_socket(*path, pid, error);
    if (fd < 0) {
        return failure(error);
    }
    // A far end that is gone shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const bool ended = ctl::relay(STDIN_FILENO, STDOUT_FILENO, fd, error);
    close(fd);
    return ended ? exit_ok : failure(error);
}

}  // namespace murn::ctl
