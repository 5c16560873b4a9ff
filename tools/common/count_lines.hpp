// SPDX-License-Identifier: MIT
// The counts file libmurn_run.so writes at the program's exit (murn-run
// --counts FILE): a first line naming the format, then one line per FIP
// record of every module of the walked root section but its dummy record,
// fields separated by tabs, the FIP's name (empty when it has none) after
// its id, the description last and escaped, so that any text a declaration
// holds reads back whole. Lines that start with '#' come after them: the
// call sites (tools/murn-run/call_sites.hpp), the load map, the program's
// end; a reader skips those it does not know.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murn::run {

inline constexpr const char counts_header[] = "murn-run counts 2";
// The file's path, absolute; set by murn-run.
inline constexpr const char counts_variable[] = "MURN_COUNTS";
// "1": every FIP is armed at its module's first initialisation with an
// arming that never fires, so that `reached` counts every occasion.
inline constexpr const char count_all_variable[] = "MURN_COUNT_ALL";
// N: each counted occasion's call site, N frames deep, follows the FIP
// lines ("# site", "# occasions"), and the program's load map ("# map").
inline constexpr const char site_depth_variable[] = "MURN_SITE_DEPTH";
// The deepest site.
inline constexpr unsigned most_site_depth = 32;

// The note "# log PATH": where the program's debug log is, when murn-run
// left it open (--log on). murn-run's own notes after the program's end,
// "# exit N" and "# signal N", follow it.
inline constexpr const char log_note[] = "# log ";
// What the path of a program's log is: this, then the process id.
inline constexpr const char log_path_prefix[] = "/log/libmurn.";

// The path a log note names, when it is a log's path and nothing else
// ("/log/libmurn.<digits>"); empty otherwise: a reader that removes the
// file removes no other.
inline std::string noted_log(std::string_view line) {
    const std::string_view note(log_note);
    const std::string_view prefix(log_path_prefix);
    if (line.substr(0, note.size()) != note) {
        return {};
    }
    const std::string_view path = line.substr(note.size());
    const std::string_view pid = path.substr(std::min(path.size(), prefix.size()));
    const bool digits = !pid.empty() && pid.size() <= 10 && pid.find_first_not_of("0123456789") == std::string_view::npos;
    return path.substr(0, prefix.size()) == prefix && digits ? std::string(path) : std::string();
}

// The skip of such an arming: no occasion gets past it.
inline constexpr const char never_skip[] = "18446744073709551615";

enum class FipCondition { armed, disarmed, uninitialised };

struct CountLine {
    std::string module;
    std::int32_t id = 0;
    std::string name;            // FIP_DECLARE's, or empty
    FipCondition condition = FipCondition::uninitialised;
    bool fixed_action = false;   // declared with an action of its own: an arming names none
    std::uint64_t hits = 0;      // armed occasions that reached the console
    std::uint64_t reached = 0;   // armed occasions that got past the client's comparator
    std::uint64_t fired = 0;     // runs of the armed action
    std::string description;
};

// "M:ID" and the name after it, as the tools print a FIP: "kv:2 open_fails".
std::string fip_label(const CountLine &line);

// One line, with its line break.
std::string format_count_line(const CountLine &line);
// A line without its line break, or nullopt when it is not one.
std::optional<CountLine> parse_count_line(std::string_view text);

// Backslash, tab, line feed and carriage return as \\ \t \n \r, other
// control bytes as \xHH; and back.
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);

}  // namespace murn::run
