// SPDX-License-Identifier: MIT
#include "run_logs.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace murn::sweep {

std::vector<std::string> log_options(KeptLogs kept, bool baseline) {
    const bool on = baseline ? kept == KeptLogs::all : kept != KeptLogs::none;
    return on ? std::vector<std::string>{} : std::vector<std::string>{"--log", "off"};
}

bool keeps_log(KeptLogs kept, Outcome outcome) {
    return kept == KeptLogs::all ||
           (kept == KeptLogs::failed &&
            (outcome == Outcome::failed || outcome == Outcome::crashed || outcome == Outcome::hung));
}

std::string keep_or_remove(const std::string &path, bool keep) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    if (keep) {
        return path;
    }
    if (st.st_uid == geteuid()) {
        unlink(path.c_str());
    }
    return {};
}

}  // namespace murn::sweep
