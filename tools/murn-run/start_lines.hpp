// SPDX-License-Identifier: MIT
// What murn-run hands to its preloaded library through the environment and
// inherited descriptors: the checked start-up lines, the report pipe, and
// the variables that make up the hand-over (which the library removes
// unless --follow).
#pragma once

#include <string>
#include <sys/stat.h>
#include <string_view>
#include <vector>

#include "tools/common/backtrace_lines.hpp"
#include "tools/common/count_lines.hpp"

namespace murn::run {

// One enable line, already checked, with the module it waits for and where
// the operator wrote it ("--arm 2", "MURN_ARM item 1", "FILE:LINE").
struct StartLine {
    std::string module;
    std::string place;
    std::string text;
};

// "FD:DEV:INO" (see descriptor_value): a sealed file in memory that holds
// the lines, in the order they run. A descriptor, not the text: the
// kernel's limits on the environment would bound the number of lines.
inline constexpr const char lines_variable[] = "MURN_RUN_LINES";
// "FD:DEV:INO": the write end of the pipe on which the library tells
// murn-run, by the line's index and a line break, that a line ran, and by
// started_report that it started in a process.
inline constexpr const char report_variable[] = "MURN_RUN_REPORT";
inline constexpr const char started_report[] = "started";
// The entry murn-run appended to LD_PRELOAD: the library's path, or
// through_directory and the number of an inherited descriptor of its
// directory, then the file's name, when the path is none the loader can
// take (see preload_entry.hpp).
inline constexpr const char preload_variable[] = "MURN_RUN_PRELOAD";
inline constexpr const char through_directory[] = "/proc/self/fd/";
// The sanitizer runtime murn-run put at the head of LD_PRELOAD, if any.
inline constexpr const char runtime_variable[] = "MURN_RUN_RUNTIME";
// "1": children of the program keep the library.
inline constexpr const char follow_variable[] = "MURN_RUN_FOLLOW";
// "1": serve the control socket from start-up. Also read by murn-run.
inline constexpr const char serve_variable[] = "MURN_SERVE";
// With --libc: the entry of libmurn_libc.so murn-run appended to LD_PRELOAD,
// the functions whose FIPs are live ("all" or a comma list), and "1" for
// faults from load on rather than from main.
inline constexpr const char libc_preload_variable[] = "MURN_RUN_LIBC";
inline constexpr const char libc_list_variable[] = "MURN_LIBC";
inline constexpr const char libc_startup_variable[] = "MURN_LIBC_STARTUP";

// "off": the debug log is closed, and its file removed, as soon as the
// library's one-time setup has opened it.
inline constexpr const char log_variable[] = "MURN_RUN_LOG";
// The program's executable, absolute and resolved (--under): the library
// acts only in the process whose /proc/self/exe it is, and leaves every
// other one (a debugger, the shell it starts the program through) as it
// found it, the hand-over included.
inline constexpr const char target_variable[] = "MURN_RUN_TARGET";

// Every variable of the hand-over and of murn-run's own input.
inline constexpr const char *const handover_variables[] = {
    lines_variable, report_variable, preload_variable, runtime_variable, follow_variable, serve_variable,
    log_variable, target_variable, "MURN_ARM", "MURN_CONF", counts_variable, count_all_variable, site_depth_variable,
    backtraces_variable, libc_preload_variable, libc_list_variable, libc_startup_variable,
};

// Lines hold no control bytes but tabs (the console refuses them), so one
// line per record and unit separators between the fields cannot be
// ambiguous; any other control byte of a field becomes '?'.
std::string encode_lines(const std::vector<StartLine> &lines);
std::vector<StartLine> decode_lines(std::string_view text);

// A descriptor the program inherits, named with the device and inode of
// what it refers to, so that a process whose program closed it and reused
// the number takes nothing else for it.
std::string descriptor_value(int fd);
// The descriptor `value` names when it still refers to that file and the
// file is of `type` (S_IFSOCK, S_IFREG); -1 otherwise. `named` gets the
// device and inode for later checks with is_named_file.
int named_descriptor(const char *value, mode_t type, struct stat &named);
bool is_named_file(int fd, mode_t type, const struct stat &named);

// The descriptor of the directory through which a preload entry names the
// library, or -1 when it names it by its path.
int entry_directory(std::string_view entry);

// LD_PRELOAD's value with the last occurrence of `entry` taken out; the
// other entries keep their order, joined by colons (the loader takes spaces
// or colons between them).
std::string without_entry(std::string_view preload, std::string_view entry);

}  // namespace murn::run
