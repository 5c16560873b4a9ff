// SPDX-License-Identifier: MIT
// A forked child, and a signal handler, reach the library and the console
// whatever lock another thread (for fork) or the interrupted call (for a
// signal) held: no deadlock. Both run many times over, each with a limit
// after which the client reports the hang instead of waiting on.
#include <gtest/gtest.h>

#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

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

// The handler's evaluation is the last holder of a blob that a re-arming on
// another thread let go of, while its thread is inside mtrack_alloc,
// mtrack_free, malloc or free: the blob is released later, outside the
// handler, and none is left over or released twice.
TEST(Signals, LastHolderInAHandlerInterruptingTheAllocatorNeverDeadlocks) {
    const std::string rounds = wrapped_by_valgrind() ? "500" : "2000";  // valgrind runs one thread at a time
    const ClientRun run = run_client("signal_client", {"orphans", rounds});
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, "rounds=" + rounds + " orphaned=" + rounds + " live blobs: 0 bad releases: 0\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace murn::test
