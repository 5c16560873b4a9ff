// SPDX-License-Identifier: MIT
// Occasions of a built-in FIP that race the console's re-armings of it: an
// occasion fires only under an arming whose filters and triggers it passed,
// runs that arming's action, and is counted by that arming alone.
#include <gtest/gtest.h>

#include "support/client_process.hpp"

namespace murn::test {
namespace {

struct RaceCase {
    const char *name;
    std::vector<std::string> args;
    const char *out;
};

std::ostream &operator<<(std::ostream &os, const RaceCase &c) {
    return os << c.name;
}

class RearmRace : public testing::TestWithParam<RaceCase> {};

TEST_P(RearmRace, KeepsEachArmingApart) {
    const RaceCase &c = GetParam();
    const ClientRun run = run_client("rearm_race_client", c.args);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Console, RearmRace,
    testing::Values(
        // Evaluations with arg1=7, by threads other than thread 1, never
        // reaching a skip of 4e9, while the console arms and disarms the FIP
        // with that option over and over: none fires.
        RaceCase{"argument_filter_holds", {"filters", "arg1=5", "20000"}, "arg1=5: fired=0\n"},
        RaceCase{"skip_holds", {"filters", "skip=4000000000", "20000"}, "skip=4000000000: fired=0\n"},
        RaceCase{"thread_filter_holds", {"filters", "tid=1", "20000"}, "tid=1: fired=0\n"},
        // Each arming's stats count its own firings: fired=N after a repeat
        // count of N ran out, fired=0 for an arming none passes.
        RaceCase{"counters_count_their_own_arming", {"counters", "2000"},
                 "rounds=2000 disagreeing=0 returned 1: as often as the rounds fired\n"},
        // An evaluation still in the client's comparator when the FIP is
        // re-armed for one firing of another action runs neither action and
        // leaves the new arming's firing to the next occasion.
        RaceCase{"rearmed_with_another_action_while_in_the_comparator", {"action_change"},
                 "the held evaluation: 0, client's handler runs 0; armed hits=0 fired=0 repeat=1\n"
                 "the next one: 1, client's handler runs 0; disarmed hits=1 fired=1 repeat=0\n"
                 "and the one after: 0, client's handler runs 0; disarmed hits=1 fired=1 repeat=0\n"}),
    [](const testing::TestParamInfo<RaceCase> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace murn::test
