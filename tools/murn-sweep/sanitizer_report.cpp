// SPDX-License-Identifier: MIT
#include "sanitizer_report.hpp"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace murn::sweep {

namespace {

// A file that cannot be opened gives an empty string, which the parser then takes for no report.
std::string read_whole(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "AddressSanitizer: heap-buffer-overflow" from the report's first line
// ("==PID==ERROR: AddressSanitizer: heap-buffer-overflow on address ...",
// "WARNING: ThreadSanitizer: data race (pid=...)"), or
// UndefinedBehaviorSanitizer's "FILE:LINE:COLUMN: runtime error: WHAT".
std::string heading_of(const std::string &line) {
    static const std::regex named(R"((?:ERROR|WARNING): ([A-Za-z]+Sanitizer): (.*)$)");
    std::smatch m;
    if (std::regex_search(line, m, named)) {
        std::string what = m[2].str();
        // Each cut works on what the one before left, and find() giving npos keeps the whole text.
        // "data race (pid=7)" loses its tail at " (" and becomes "data race".
        for (const char *end : {" on ", " (", " at ", " in "}) {
            what = what.substr(0, what.find(end));
        }
        return m[1].str() + ": " + what;
    }
    const std::size_t at = line.find(": runtime error: ");
    // 17 is the length of ": runtime error: ", so the text after it is kept whole.
    return at != std::string::npos ? "UndefinedBehaviorSanitizer: " + line.substr(at + 17) : std::string();
}

}  // namespace

std::string sanitizer_settings(const std::string &prefix) {
    return "log_path=" + prefix + ":symbolize=0:abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}

std::optional<SanitizerReport> parse_sanitizer_report(const std::string &text) {
    // Groups 2 to 4 are the address, the object and the offset in it: "#0 0x4a (/bin/prog+0x12)"
    // gives 0x4a, /bin/prog and 0x12. Address and object are both optional here, so the loop below
    // asks for at least one of them.
    static const std::regex frame(R"(^\s*#(\d+)\s+(0x[0-9a-fA-F]+)?.*?(?:\((.+)\+(0x[0-9a-fA-F]+)\))?\s*$)");
    static const std::regex pid(R"(^==(\d+)==)");
    std::istringstream in(text);
    SanitizerReport report;
    bool frames_started = false;
    bool frames_done = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (report.pid == 0 && std::regex_search(line, m, pid)) {
            report.pid = std::strtol(m[1].str().c_str(), nullptr, 10);
        }
        if (report.kind.empty()) {
            report.kind = heading_of(line);
        }
        const bool is_frame = std::regex_match(line, m, frame) && (m[2].matched || m[3].matched);
        // Frames count only after a heading, and the first other line after them closes the list,
        // so a later stack in the same report is not mixed into the first.
        if (is_frame && !frames_done && !report.kind.empty()) {
            frames_started = true;
            // A missing address is stored as 0 rather than skipped, so frames[i] and places[i]
            // stay the same frame.
            report.frames.push_back(m[2].matched ? static_cast<std::uintptr_t>(std::strtoull(m[2].str().c_str(), nullptr, 16)) : 0);
            report.places.emplace_back(m[3].matched ? m[3].str() : std::string(),
                                       m[4].matched ? std::strtoull(m[4].str().c_str(), nullptr, 16) : 0);
        } else if (frames_started && !is_frame) {
            frames_done = true;
        }
    }
    if (report.kind.empty()) {
        return std::nullopt;
    }
    return report;
}

std::optional<SanitizerReport> take_sanitizer_report(const std::string &prefix, long program) {
    const std::size_t slash = prefix.rfind('/');
    const std::string dir = prefix.substr(0, slash);
    const std::string stem = prefix.substr(slash + 1) + ".";
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            if (std::string(entry->d_name).starts_with(stem)) {
                files.push_back(dir + "/" + entry->d_name);
            }
        }
        closedir(d);
    }
    // readdir() promises no order; sorting makes the choice below repeatable.
    std::sort(files.begin(), files.end());
    std::optional<SanitizerReport> chosen;
    for (const std::string &file : files) {
        std::optional<SanitizerReport> report = parse_sanitizer_report(read_whole(file));
        // Removed whether or not it parsed, so a later call with this prefix does not read it
        // again.
        std::remove(file.c_str());
        // The first report found stands until one with the program's process id replaces it: with
        // program 42 and reports from 40 and 42, 40 is taken first, then 42.
        if (report && (!chosen || (report->pid == program && chosen->pid != program))) {
            chosen = std::move(report);
        }
    }
    return chosen;
}

}  // namespace murn::sweep
