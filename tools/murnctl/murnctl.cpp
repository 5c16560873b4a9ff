// SPDX-License-Identifier: MIT
// murnctl: the operator's end of a murn client's control socket. It sends
// console commands and prints the replies; it never loads the library.
// Here is main: it reads the options and hands over to the part that does
// the work (the list, the log, --bridge, -H, or a command or session on a
// local socket).
#include <cstdio>
#include <optional>
#include <string>

#include "bridge_command.hpp"
#include "command_line.hpp"
#include "exit_status.hpp"
#include "listing.hpp"
#include "locate.hpp"
#include "log_command.hpp"
#include "options.hpp"
#include "remote_command.hpp"
#include "console/server/runtime_dir.hpp"
#include "session.hpp"

namespace murn::ctl {

namespace {

// The socket given by -s, or the one of the process the first word names;
// nullopt after the reason was reported.
std::optional<Request> make_request(const Options &options) {
    if (options.socket) {
        return Request{*options.socket, std::nullopt, options.words, options.hold};
    }
    if (options.words.empty()) {
        usage_error("no process named");
        return std::nullopt;
    }
    const std::string &first = options.words.front();
    long pid = 0;
    if (!ctl::parse_pid(first.c_str(), &pid)) {
        usage_error("not a process id: " + first);
        return std::nullopt;
    }
    std::string error;
    const std::optional<std::string> path = locate(pid, error);
    if (!path) {
        failure(error);
        return std::nullopt;
    }
    return Request{*path, pid, {options.words.begin() + 1, options.words.end()}, options.hold};
}

}  // namespace

}  // namespace murn::ctl

int main(int argc, char **argv) {
    using namespace murn::ctl;
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        return exit_failed;
    }
    if (options->help) {
        std::printf("%s%s", usage_text, help_text);
        return exit_ok;
    }
    if (options->version) {
        std::printf("murnctl (murn) %s\n", MURN_CTL_VERSION);
        return exit_ok;
    }
    if (options->host) {
        return options->bridge ? usage_error("--bridge takes no host") : run_remote(*options);
    }
    if (options->bridge) {
        return run_bridge(*options);
    }
    if (options->list) {
        return run_list(*options);
    }
    if (is_log_request(*options)) {
        return run_log(*options);
    }
    const std::optional<Request> request = make_request(*options);
    if (!request) {
        return exit_failed;
    }
    if (request->hold && request->words.empty()) {
        return usage_error("--hold needs a command");
    }
    const std::optional<std::string> line = command_line(request->words);
    return line ? talk(*request, *line) : exit_failed;
}
