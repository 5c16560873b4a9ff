// SPDX-License-Identifier: MIT
// What murn-run hands to its preloaded library through the environment: the
// checked start-up lines, the report pipe, and the variables that make up
// the hand-over (which the library removes unless --follow).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/common/count_lines.hpp"

namespace murn::run {

// One enable line, already checked, with the module it waits for and where
// the operator wrote it ("--arm 2", "MURN_ARM item 1", "FILE:LINE").
struct StartLine {
    std::string module;
    std::string place;
    std::string text;
};

// The lines, in the order they run.
inline constexpr const char lines_variable[] = "MURN_RUN_LINES";
// "FD:DEV:INO": the write end of the pipe on which the library tells
// murn-run, by the line's index and a line break, that a line ran.
inline constexpr const char report_variable[] = "MURN_RUN_REPORT";
// The entry murn-run appended to LD_PRELOAD.
inline constexpr const char preload_variable[] = "MURN_RUN_PRELOAD";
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

// Every variable of the hand-over and of murn-run's own input.
inline constexpr const char *const handover_variables[] = {
    lines_variable, report_variable, preload_variable, follow_variable, serve_variable, "MURN_ARM", "MURN_CONF",
    counts_variable, count_all_variable, libc_preload_variable, libc_list_variable, libc_startup_variable,
};

// Lines hold no control bytes but tabs (the console refuses them), so one
// line per record and unit separators between the fields cannot be
// ambiguous; any other control byte of a field becomes '?'.
std::string encode_lines(const std::vector<StartLine> &lines);
std::vector<StartLine> decode_lines(std::string_view text);

// LD_PRELOAD's value with the last occurrence of `entry` taken out; the
// other entries keep their order, joined by colons (the loader takes spaces
// or colons between them).
std::string without_entry(std::string_view preload, std::string_view entry);

}  // namespace murn::run
