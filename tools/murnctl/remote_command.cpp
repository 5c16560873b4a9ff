// SPDX-License-Identifier: MIT
#include "remote_command.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "command_line.hpp"
#include "connection.hpp"
#include "exit_status.hpp"
#include "log_command.hpp"
#include "remote.hpp"
#include "console/server/runtime_dir.hpp"
#include "session.hpp"

namespace murn::ctl {

namespace {

// A remote murnctl run for its own output (-l, log): its exit status, or
// murnctl's failure when ssh itself failed.
int run_remote_words(const std::string &host, const std::vector<std::string> &words) {
    std::string error;
    // With -1 the remote murnctl writes straight to this one's standard output, so there is
    // nothing to relay.
    const std::optional<int> pid = ctl::spawn(ctl::ssh_command(host, words), -1, error);
    if (!pid) {
        return failure(error);
    }
    const int status = ctl::wait_exit(*pid);
    // Statuses up to exit_failed are passed on as the remote murnctl's own. Higher ones come from
    // elsewhere: ssh ends with 255 on its own errors, a shell with 127 for a command it cannot
    // find, and wait_exit() adds 128 for a signal.
    if (status > exit_failed) {
        return failure("the murnctl on " + host + " could not be run (ssh ended with status " +
                       std::to_string(status) + ")");
    }
    return status;
}

}  // namespace

// Needs options.host to be set. The process id and the command line are checked before ssh starts,
// so a mistake in them costs no connection.
int run_remote(const Options &options) {
    const std::string &host = *options.host;
    if (options.socket) {
        return usage_error("-H takes no socket: name the process by its id");
    }
    if (options.list) {
        return options.hold || !options.words.empty() ? usage_error("-l takes no command")
                                                      : run_remote_words(host, {"-l"});
    }
    // This has to come before the process id is parsed, since "log FILE" has none. The words go
    // over as they are, and the murnctl there checks them.
    if (is_log_request(options)) {
        return run_remote_words(host, options.words);
    }
    if (options.words.empty()) {
        return usage_error("no process named");
    }
    long pid = 0;
    if (!ctl::parse_pid(options.words.front().c_str(), &pid)) {
        return usage_error("not a process id: " + options.words.front());
    }
    // The socket path stays empty because the socket is on the other host. "4242 stats kv" gives
    // pid 4242 and the words "stats" and "kv".
    const Request request{"", pid, {options.words.begin() + 1, options.words.end()}, options.hold};
    if (request.hold && request.words.empty()) {
        return usage_error("--hold needs a command");
    }
    const std::optional<std::string> line = command_line(request.words);
    if (!line) {
        return exit_failed;
    }
    int pair[2];
    // One end becomes ssh's standard input and output, the other the Connection. Close-on-exec
    // keeps ssh from inheriting pair[0], which would hold the stream open after murnctl closes it.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return failure(std::string("socketpair: ") + std::strerror(errno));
    }
    std::string error;
    const std::optional<int> ssh =
        ctl::spawn(ctl::ssh_command(host, {"--bridge", std::to_string(pid)}), pair[1], error);
    // Once this copy is closed, ssh's end is the only one left, and its exit shows as end of file
    // on pair[0].
    close(pair[1]);
    if (!ssh) {
        close(pair[0]);
        return failure(error);
    }
    int code = exit_failed;
    {
        Connection connection;
        // The result is not tested here but handed to converse(), which gets the error text as
        // well.
        const int opened = connection.adopt(pair[0], "process " + std::to_string(pid) + " on " + host, error);
        code = converse(connection, opened, request, *line, error);
    }
    // The connection is closed: the bridge there ends, and so does ssh.
    ctl::wait_exit(*ssh);
    // ssh's own status is dropped; what converse() returned decides.
    return code;
}

}  // namespace murn::ctl
