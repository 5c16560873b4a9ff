// SPDX-License-Identifier: MIT
// The console's built-in triggers, actions and counters, each case in a
// client process of its own (builtins_client) that initialises its modules
// through murn_ctl_module_init and arms them as the console does.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/client_process.hpp"

namespace murn::test {
namespace {

ClientRun run_ok(const std::vector<std::string> &args) {
    ClientRun run = run_client("builtins_client", args);
    EXPECT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    return run;
}

// Occasion i of N carries the arguments (i, i % 3, 0, 0); the client's own
// comparator rejects the occasions whose i is a multiple of reject=K. Each
// case lists the occasions that fire, in order.
struct TriggerCase {
    const char *name;
    std::vector<std::string> args;
    const char *fired;  // the occasions
    int hits;
};

std::ostream &operator<<(std::ostream &os, const TriggerCase &c) {
    return os << c.name;
}

class Triggers : public testing::TestWithParam<TriggerCase> {};

TEST_P(Triggers, FireAtExactlyTheseOccasions) {
    const TriggerCase &c = GetParam();
    std::vector<std::string> args = {"occasions"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ClientRun run = run_ok(args);
    const std::string fired = c.fired;
    const std::size_t count = fired.empty() ? 0 : static_cast<std::size_t>(std::count(fired.begin(), fired.end(), ' ') + 1);
    EXPECT_EQ(run.out, "fired:" + (fired.empty() ? "" : " " + fired) + "\ncount=" + std::to_string(count) +
                           "\nhits=" + std::to_string(c.hits) + " fired=" + std::to_string(count) + " paused=0\n");
}

const TriggerCase trigger_cases[] = {
    {"no_options", {"12"}, "0 1 2 3 4 5 6 7 8 9 10 11", 12},
    {"skip", {"12", "skip=4"}, "4 5 6 7 8 9 10 11", 12},
    {"skip_all", {"12", "skip=12"}, "", 12},
    {"every", {"12", "every=3"}, "2 5 8 11", 12},
    {"skip_then_every", {"12", "skip=2", "every=3"}, "4 7 10", 12},
    {"filter_arg2", {"12", "arg2=1"}, "1 4 7 10", 12},
    {"filter_before_skip", {"12", "arg2=1", "skip=1"}, "4 7 10", 12},
    {"filter_arg1", {"12", "arg1=5"}, "5", 12},
    {"filters_together", {"12", "arg1=5", "arg2=2"}, "5", 12},
    {"filters_disagree", {"12", "arg1=5", "arg2=0"}, "", 12},
    {"filter_hex_value", {"12", "arg1=0xa"}, "10", 12},
    {"filter_unused_arg", {"12", "arg3=1"}, "", 12},
    {"comparator_before_every", {"12", "reject=2", "every=2"}, "3 7 11", 12},
    {"comparator_before_skip", {"12", "reject=3", "skip=2"}, "4 5 7 8 10 11", 12},
    {"filter_before_comparator", {"12", "arg2=0", "reject=2"}, "3 9", 12},
    {"tid_self", {"4", "tid=self"}, "0 1 2 3", 4},
    {"tid_other", {"4", "tid=other"}, "", 4},
    {"tid_of_another_thread", {"4", "tid_of_worker"}, "", 4},
    {"pid_self", {"4", "pid=self"}, "0 1 2 3", 4},
    {"pid_other", {"4", "pid=other"}, "", 4},
    // the library's repeat count counts the runs; hits stop with the arming
    {"repeat_counts_runs", {"12", "every=3", "repeat=2"}, "2 5", 6},
    {"prob_after_skip_and_every", {"60", "skip=5", "every=2", "prob=500000", "seed=99"},
     "6 8 12 22 24 30 32 36 42 44 50 54 56", 60},
    {"prob_full", {"5", "prob=1000000"}, "0 1 2 3 4", 5},
};

std::string trigger_case_name(const testing::TestParamInfo<TriggerCase> &param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Console, Triggers, testing::ValuesIn(trigger_cases), trigger_case_name);

// The draws are splitmix64 over (seed, draw index) in 64-bit integers: the
// same occasions on every target. The pinned lists were computed apart from
// the library, from the generator's definition.
struct SeededCase {
    std::string seed;
    std::string millionths;
    const char *first_twenty;
    int count;
};

TEST(SeededProbability, FiresAtPinnedOccasionsNearP) {
    const SeededCase cases[] = {
        {"42", "125000", "12 29 33 41 48 50 53 56 57 62 66 70 75 78 81 90 94 99 106 117", 1245},
        {"7", "333300", "8 10 11 13 14 19 23 24 30 36 37 45 47 48 50 56 59 62 65 69", 3361},
    };
    for (const SeededCase &c : cases) {
        SCOPED_TRACE("seed " + c.seed);
        const ClientRun run = run_ok({"occasions", "10000", "prob=" + c.millionths, "seed=" + c.seed, "list=20"});
        EXPECT_EQ(run.out, "fired: " + std::string(c.first_twenty) + "\ncount=" + std::to_string(c.count) +
                               "\nhits=10000 fired=" + std::to_string(c.count) + " paused=0\n");
        const double p = std::stod(c.millionths) / 10000.0;  // percent
        EXPECT_NEAR(c.count / 100.0, p, 2.0);
    }
}

// Threads share the FIP's one sequence of draws: which thread fires depends
// on timing, how many fire does not.
TEST(SeededProbability, ThreadsShareOneSequenceOfDraws) {
    EXPECT_EQ(run_ok({"threads", "8", "5000", "1", "250000", "5"}).out, "count=9906\nhits=40000 fired=9906 paused=0\n");
    EXPECT_EQ(run_ok({"threads", "8", "5000", "3", "250000", "5"}).out, "count=3326\nhits=40000 fired=3326 paused=0\n");
}

TEST(BuiltinActions, FailFiresAndTheRepeatCountEndsIt) {
    EXPECT_EQ(run_ok({"actions", "fail"}).out, "results 1 1 0 armed=0\nhits=2 fired=2 paused=0\n");
}

TEST(BuiltinActions, ErrnoIsSeenAfterTheInjectionPoint) {
    EXPECT_EQ(run_ok({"actions", "errno"}).out, "result=1 errno=ENOSPC\nhits=1 fired=1 paused=0\n");
}

TEST(BuiltinActions, SleepLastsAtLeastItsTimeAndLetsTheCodeGoOn) {
    EXPECT_EQ(run_ok({"actions", "sleep"}).out, "result=0 slept at least 150 ms: yes\nhits=1 fired=1 paused=0\n");
}

TEST(BuiltinActions, LogWritesOneLineAndLetsTheCodeGoOn) {
    const ClientRun run = run_ok({"actions", "log"});
    EXPECT_EQ(run.out, "result=0\nhits=1 fired=1 paused=0\n");
    ASSERT_TRUE(run.log.has_value());
    EXPECT_EQ(*run.log,
              "<libmurn> fip_action: FIP ID 2 (a free point) is being evaluated for trigger"
              "<murn_ctl> bt FIP 2: reached (args 0x1 0x2 0x3 0xff)");
}

TEST(BuiltinActions, AbortEndsTheProcessAfterItsLogLine) {
    const ClientRun run = run_client("builtins_client", {"actions", "abort"});
    EXPECT_EQ(run.signal, SIGABRT) << run.err;
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(run.log.has_value());
    EXPECT_EQ(*run.log,
              "<libmurn> fip_action: FIP ID 2 (a free point) is being evaluated for trigger"
              "<murn_ctl> bt FIP 2: aborting the process (args 0x1 0x0 0x0 0x0)");
}

// Three threads pause at one FIP; each way of releasing them releases all,
// and the pause action then lets each go on (returns 0).
struct PauseCase {
    const char *how;
    const char *out;
};

TEST(BuiltinActions, PausedThreadsAreReleasedEachWay) {
    const PauseCase cases[] = {
        {"wakeup", "paused=3\nwoken=3\nreturned 0: 3 of 3\nwoken after: 0\nhits=3 fired=3 paused=0\n"},
        {"disarm", "paused=3\nreturned 0: 3 of 3\nwoken after: 0\nhits=3 fired=3 paused=0\n"},
        // a disarming that the console did not make is noticed too
        {"disable", "paused=3\nreturned 0: 3 of 3\nwoken after: 0\nhits=3 fired=3 paused=0\n"},
        // re-arming starts the counts afresh
        {"rearm", "paused=3\nreturned 0: 3 of 3\nwoken after: 0\nhits=0 fired=0 paused=0\n"},
        {"timeout",
         "paused=3\nreturned 0: 3 of 3\npaused at least 300 ms: yes\nwoken after: 0\nhits=3 fired=3 paused=0\n"},
    };
    for (const PauseCase &c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(run_ok({"pause", "3", c.how}).out, c.out);
    }
}

TEST(Counters, WaitReachesItsCountOrTimesOut) {
    EXPECT_EQ(run_ok({"wait"}).out,
              "fired>=3: reached=1 fired=3\n"
              "hits>=4: reached=0 hits=3 waited at least 100 ms: yes\n"
              "hits>=3 without waiting: reached=1\n");
}

TEST(ModuleInit, BuildsItsOwnTableAfterTheClientsRows) {
    EXPECT_EQ(run_ok({"table"}).out,
              "rows=13\n"
              "1 one: client, by name 1\n"
              "2 two: client, by name 2\n"
              "3 zero: client, by name 3\n"
              "4 no handler: client, by name 4\n"
              "9 log: client, by name 9\n"
              "10 fail: fail, by name 10\n"
              "11 errno: errno, by name 11\n"
              "12 sleep: sleep, by name 12\n"
              "13 pause: pause, by name 13\n"
              "14 abort: abort, by name 14\n"
              "15 log: log, by name 9\n"
              "16 short: short, by name 16\n"
              "17 eintr: eintr, by name 17\n"
              "unknown module: 1\n"
              "state of FIP 0: no, of FIP 4: no\n"
              "again with 2 rows: rows=10 fail=3\n"
              "after fip_module_init: not the console's\n");
}

// Armed without options, a FIP of a module initialised through
// murn_ctl_module_init is one of fip_module_init's: the client's comparator
// and handlers with their data, the results, the blobs and the log lines.
TEST(ModuleInit, WithoutOptionsBehavesAsFipModuleInit) {
    const ClientRun plain = run_ok({"parity", "plain"});
    const ClientRun console = run_ok({"parity", "console"});
    EXPECT_EQ(console.out, plain.out);
    EXPECT_EQ(console.log, plain.log);
    EXPECT_NE(plain.out.find("comparator: bt FIP 2 args 1 0 0 0 data=first data"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("tracked blocks: 0 live"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace murn::test
