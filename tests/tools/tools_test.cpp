// SPDX-License-Identifier: MIT
// What the three tools share on their command line: one version line,
// "NAME (murn) X.Y.Z", and a help text that shows an example.
#include <gtest/gtest.h>

#include <string>

#include "support/client_process.hpp"

#ifndef MURN_TEST_PROJECT_VERSION
#error "MURN_TEST_PROJECT_VERSION must be the project's version"
#endif

namespace murn::test {
namespace {

TEST(Tools, OneVersionLineAndAnExampleInTheHelp) {
    for (const std::string tool : {"murnctl", "murn-run", "murn-sweep"}) {
        SCOPED_TRACE(tool);
        for (const std::string option : {"--version", "-V"}) {
            const ClientRun version = run_client(tool, {option});
            EXPECT_EQ(version.exit_code, 0);
            EXPECT_EQ(version.out, tool + " (murn) " MURN_TEST_PROJECT_VERSION "\n");
            EXPECT_EQ(version.err, "");
        }
        const ClientRun help = run_client(tool, {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_NE(help.out.find("\nexample"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\n  " + tool + " "), std::string::npos) << help.out;
    }
}

}  // namespace
}  // namespace murn::test
