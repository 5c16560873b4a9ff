// SPDX-License-Identifier: MIT
// Table rows for client scenarios checked against golden text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "client_process.hpp"

namespace murn::test {

struct GoldenCase {
    const char *name;              // the test's name
    const char *client;            // client image
    std::vector<std::string> args; // scenario and its arguments
    const char *out;               // exact stdout
    const char *log;               // exact log text; nullptr: no log file at all
};

// Golden text written as one piece per line.
inline std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string &p : parts) {
        s += p;
    }
    return s;
}

// The longest line the debug log holds; longer ones are cut.
constexpr std::size_t log_line_limit = 511;

// A diagnostic line as the debug log holds it.
inline std::string diagnostic(const std::string &operation, const std::string &message) {
    return ("<libmurn> " + operation + ": " + message).substr(0, log_line_limit);
}

// The line an evaluation of FIP id, described so, leaves.
inline std::string evaluated(int id, const std::string &description) {
    return diagnostic("fip_action", "FIP ID " + std::to_string(id) + " (" + description +
                                        ") is being evaluated for trigger");
}

inline std::ostream &operator<<(std::ostream &os, const GoldenCase &c) {
    return os << c.name;
}

inline std::string case_name(const testing::TestParamInfo<GoldenCase> &info) {
    return info.param.name;
}

// Runs the case's client and checks exit status, stdout and log exactly.
inline void expect_golden(const GoldenCase &c, const ClientOptions &options = {}) {
    const ClientRun run = run_client(c.client, c.args, options);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.log == nullptr) {
        EXPECT_FALSE(run.log.has_value()) << "unexpected log: " << run.log.value_or("");
    } else {
        ASSERT_TRUE(run.log.has_value()) << "no log file";
        EXPECT_EQ(*run.log, c.log);
    }
}

}  // namespace murn::test
