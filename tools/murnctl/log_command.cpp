// SPDX-License-Identifier: MIT
#include "log_command.hpp"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "exit_status.hpp"
#include "log_print.hpp"
#include "console/server/runtime_dir.hpp"

namespace murn::ctl {

// Checks the words of a log request and turns them into one print_log() call. is_log_request()
// must have held first, because the words are read and erased here without a test for emptiness. A
// first word other than "log" has to be a process id.
int run_log(const Options &options) {
    std::vector<std::string> words = options.words;
    std::optional<long> pid;
    if (words.front() != "log") {
        long id = 0;
        if (!ctl::parse_pid(words.front().c_str(), &id)) {
            return usage_error("not a process id: " + words.front());
        }
        pid = id;
        words.erase(words.begin());
    }
    words.erase(words.begin());
    const bool follow = !words.empty() && words.front() == "--follow";
    if (follow) {
        words.erase(words.begin());
    }
    if (options.socket || options.hold) {
        return usage_error("log takes neither -s nor --hold");
    }
    // By now "4242 log --follow" has no words left and "log --follow FILE" has one, FILE.
    if (pid ? !words.empty() : words.size() != 1) {
        return usage_error(pid ? "usage: murnctl PID log [--follow]" : "usage: murnctl log [--follow] FILE");
    }
    std::string error;
    const std::string path = pid ? ctl::log_path_of(*pid) : words.front();
    // With a pid, print_log() can refuse another process's file and stop following when the
    // process ends; a plain FILE has no writer to check.
    const int code = ctl::print_log(path, follow, pid ? std::optional<pid_t>(static_cast<pid_t>(*pid)) : std::nullopt,
                                    error);
    return code == 0 ? exit_ok : failure(error);
}

bool is_log_request(const Options &options) {
    const std::vector<std::string> &w = options.words;
    return !w.empty() && (w[0] == "log" || (w.size() >= 2 && w[1] == "log"));
}

}  // namespace murn::ctl
