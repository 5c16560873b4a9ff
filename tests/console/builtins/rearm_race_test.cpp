// SPDX-License-Identifier: MIT
// Occasions of a built-in FIP that race the console's re-armings of it: an
// occasion fires only under an arming whose filters and triggers it passed,
// runs that arming's action, and is counted by that arming alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {
namespace {

// Rounds of a race: fewer under valgrind, which runs one thread at a time.
std::string rounds(int n) {
    return std::to_string(wrapped_by_valgrind() ? n / 10 : n);
}

void expect_run(const std::vector<std::string> &args, const std::string &out) {
    const ClientRun run = run_client("rearm_race_client", args);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
}

// Evaluations with arg1=7, by threads other than thread 1, never reaching a
// skip of 4e9, while the console arms and disarms the FIP with that option
// over and over: none fires.
class OptionsAcrossRearming : public testing::TestWithParam<const char *> {};

TEST_P(OptionsAcrossRearming, LetNothingThrough) {
    const std::string option = GetParam();
    expect_run({"filters", option, rounds(20000)}, option + ": fired=0\n");
}

INSTANTIATE_TEST_SUITE_P(Console, OptionsAcrossRearming, testing::Values("arg1=5", "skip=4000000000", "tid=1"),
                         [](const testing::TestParamInfo<const char *> &param) {
                             const std::string option = param.param;
                             return option.substr(0, option.find('='));
                         });

// Each arming's stats count its own firings: fired=N after a repeat count of
// N ran out, fired=0 for an arming none passes, armed over while armed.
TEST(ConsoleRearming, CountersCountTheirOwnArming) {
    const std::string n = rounds(2000);
    expect_run({"counters", n}, "rounds=" + n + " disagreeing=0 returned 1: as often as the rounds fired\n");
}

// An evaluation still in the client's comparator when the FIP is re-armed
// for one firing of another action runs neither action and leaves the new
// arming's firing to the next occasion.
TEST(ConsoleRearming, AnotherActionWhileInTheComparatorRunsNeither) {
    expect_run({"action_change"},
               "the held evaluation: 0, client's handler runs 0; armed hits=0 fired=0 repeat=1\n"
               "the next one: 1, client's handler runs 0; disarmed hits=1 fired=1 repeat=0\n"
               "and the one after: 0, client's handler runs 0; disarmed hits=1 fired=1 repeat=0\n");
}

}  // namespace
}  // namespace murn::test
