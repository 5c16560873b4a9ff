// SPDX-License-Identifier: MIT
// The soak: evaluation, arming, disarming, reports, the console on its
// socket and through murn_ctl_exec, and the log opened and closed, all at
// once on several modules for MURN_SOAK_SECONDS (2 by default). At the end
// every blob is accounted for, every repeat count is one the operations can
// leave, and each FIP still fires exactly as armed. Under the sanitizer and
// valgrind builds any report of theirs fails the client too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/client_process.hpp"

namespace murn::test {
namespace {

std::string soak_seconds() {
    const char *seconds = std::getenv("MURN_SOAK_SECONDS");
    return seconds != nullptr && *seconds != '\0' ? seconds : "2";
}

TEST(Soak, EveryBlobFiringAndRepeatCountIsAccountedFor) {
    const ClientRun run = run_client("soak_client", {"run", soak_seconds()});
    // the figures: operations of each kind
    std::printf("%s", run.err.c_str());
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out,
              "blobs: allocated = released + held: yes\n"
              "blobs released twice: 0\n"
              "ids still 1..N: yes\n"
              "repeat counts consistent: yes\n"
              "firings within the repeat counts granted: yes\n"
              "armed for 3, fires exactly 3 times: yes\n"
              "after disarming all: live=0 bad=0\n"
              "anomalies: 0\n");
    EXPECT_EQ(run.err.find("anomaly"), std::string::npos);
}

}  // namespace
}  // namespace murn::test
