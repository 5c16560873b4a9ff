// SPDX-License-Identifier: MIT
// A check answered from a module's armed count is the full scan's: over
// arming, disarming, countdowns, records armed as loaded, roots that share
// records, counts and ids written by the client; and on threads, a check
// made after an arming it knows of fires, one after the disarming does not.
#include <gtest/gtest.h>

#include "support/golden.hpp"

namespace murn::test {
namespace {

class ArmedCount : public testing::TestWithParam<GoldenCase> {};

TEST_P(ArmedCount, MatchesFullScan) {
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArmedCount,
    testing::Values(GoldenCase{"random_steps_match_the_full_scan", "armed_count_client", {"random", "20000"},
                               "steps=20000 idle checks over 1000=yes mismatches=0\n", ""},
                    GoldenCase{"threads_see_arming_they_know_of", "armed_count_client", {"threads", "2000"},
                               "rounds=2000 mismatches=0\n", ""}),
    case_name);

}  // namespace
}  // namespace murn::test
