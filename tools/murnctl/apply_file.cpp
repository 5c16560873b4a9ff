// SPDX-License-Identifier: MIT
#include "apply_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "exit_status.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

std::optional<std::string> apply_file(const std::string &line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto first = std::find_if_not(line.begin(), line.end(), blank);
    const auto command_end = std::find_if(first, line.end(), blank);
    if (std::string(first, command_end) != "apply") {
        return std::nullopt;
    }
    std::string file(std::find_if_not(command_end, line.end(), blank), line.end());
    while (!file.empty() && blank(file.back())) {
        file.pop_back();
    }
    if (file.empty() || (file.size() > 1 && file[0] == '-' && blank(file[1]))) {
        return std::nullopt;
    }
    return file;
}

namespace {

// A scenario read by murnctl: its text, or nullopt after the reason was
// reported.
std::optional<std::string> read_scenario(const std::string &file) {
    std::FILE *f = file == "-" ? stdin : std::fopen(file.c_str(), "r");
    if (f == nullptr) {
        failure("cannot read " + file + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= MURN_CTL_MAX_SCENARIO) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    if (f != stdin) {
        std::fclose(f);
    }
    if (failed) {
        failure("cannot read " + file + ": " + std::strerror(error));
        return std::nullopt;
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    if (text.size() > MURN_CTL_MAX_SCENARIO) {
        failure(file + " holds more than a scenario may (" + std::to_string(MURN_CTL_MAX_SCENARIO) + " bytes)");
        return std::nullopt;
    }
    return text;
}

}  // namespace

int run_scenario(Connection &connection, const std::string &file) {
    const std::optional<std::string> text = read_scenario(file);
    if (!text) {
        return exit_failed;
    }
    const auto lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
    long seconds = reply_seconds;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        seconds += wait_seconds(line);
    }
    std::string reply, error;
    const int status =
        connection.exchange_text("apply - " + std::to_string(lines) + "\n" + *text, seconds, reply, error);
    if (status < 0) {
        return failure(error);
    }
    print_reply(status, reply);
    return exit_code(status);
}

}  // namespace murn::ctl
