// SPDX-License-Identifier: MIT
// A forked child, and a signal handler, reach the library and the console
// whatever lock another thread (for fork) or the interrupted call (for a
// signal) held: no deadlock. Both run many times over, each with a limit
// after which the client reports the hang instead of waiting on.
#include <gtest/gtest.h>

#include "support/client_process.hpp"

namespace murn::test {
namespace {

TEST(Fork, ChildrenForkedAmidBusyThreadsUseTheLibraryAndConsole) {
    const ClientRun run = run_client("fork_client", {"children", "128"});
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, "forked=128 hung=0 failed=0\n");
    EXPECT_EQ(run.err, "");
}

TEST(Signals, HandlerReachingAnArmedPointNeverDeadlocksItsThread) {
    const ClientRun run = run_client("signal_client", {"storm", "40000"});
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, "iterations=40000 signals handled: some callbacks: some live blobs: 0\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace murn::test
