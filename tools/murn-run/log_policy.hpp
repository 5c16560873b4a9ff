// SPDX-License-Identifier: MIT
// The program's debug log under murn-run --log off: libmurn.so opens it in
// its one-time setup, at the program's first module initialisation; right
// after that the preloaded library closes it with libmurn_terminate and
// removes the file the setup opened, so that the run leaves nothing in /log
// and its occasions write no lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "log/log_line.hpp"
#include "tools/common/count_lines.hpp"

namespace murn::run {

// From the environment, at the library's setup, before the hand-over leaves it.
void read_log_setting();

// Whether the program keeps its log (--log on, the default).
bool log_kept();

// Right after a call of libmurn.so's fip_module_init: the first time, with
// the log off, closes the log and removes its file, once it has checked
// that the file at the log's path is the one the stream is open on.
void settle_log() noexcept;

// The counts file's readers know a log's path by its prefix.
static_assert(std::string_view(log_path_format).substr(0, std::string_view(log_path_prefix).size()) ==
                      log_path_prefix &&
                  std::string_view(log_path_format).substr(std::string_view(log_path_prefix).size()) == "%d",
              "the log's path is the counts file's log_path_prefix and the process id");

// "/log/libmurn.<pid>".
inline std::string log_path(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, log_path_format, static_cast<int>(pid));
    return path;
}

}  // namespace murn::run
