// SPDX-License-Identifier: MIT
// The injection point's scan gives what the plain scan gives: the same
// evaluations, in the same order, for records in states module
// initialisation never produces.
#include <gtest/gtest.h>

#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// Each handler result steers the scan: 0 and 2 both let it go on to the next record with the id,
// and 1 ends it and makes the check return 1. So record 17 ends the first check, but in the second
// it gives 0 and record 19 is reached.
const char *const duplicate_ids_out = R"(check scan 5
  comparator record 3 -> 0
  handler record 3 -> 0
  comparator record 10 -> 0
  handler record 10 -> 2
  comparator record 17 -> 0
  handler record 17 -> 1
= 1
check scan 5
  comparator record 3 -> 0
  handler record 3 -> 0
  comparator record 10 -> 0
  handler record 10 -> 2
  comparator record 17 -> 0
  handler record 17 -> 0
  comparator record 19 -> 0
  handler record 19 -> 1
= 1
)";
// One line per record evaluated, in transcript order: three for the first check, four for the
// second.
const std::string duplicate_ids_log = cat({
    evaluated(5, "point 3"), evaluated(5, "point 10"), evaluated(5, "point 17"),
    evaluated(5, "point 3"), evaluated(5, "point 10"), evaluated(5, "point 17"), evaluated(5, "point 19"),
});

// Elsewhere id n sits in record n - 1. Here record 4 answers to id 6 and record 12 to id 5, so
// looking only at the record an id points to would miss both. Id 13 finds nothing, though record
// 12 is its usual place.
const char *const home_record_out = R"(check scan 5
  comparator record 12 -> 0
  handler record 12 -> 1
= 1
check scan 6
  comparator record 4 -> 0
  handler record 4 -> 1
= 1
check scan 13
= 0
)";
const std::string home_record_log = cat({evaluated(5, "point 12"), evaluated(6, "point 4")});

// The double space in the last check is an empty module name and must stay, as the text is
// compared as it stands.
const char *const group_edges_out = R"(check scan 1
  comparator record 0 -> 0
  handler record 0 -> 1
= 1
check scan 8
  comparator record 7 -> 0
  handler record 7 -> 1
= 1
check scan 9
  comparator record 8 -> 0
  handler record 8 -> 1
= 1
check scan 16
  comparator record 15 -> 0
  handler record 15 -> 1
= 1
check scan 17
  comparator record 16 -> 0
  handler record 16 -> 1
= 1
check scan 21
  comparator record 20 -> 0
  handler record 20 -> 1
= 1
check scan 3
= 0
check scan 17
= 0
check scan 16
  comparator record 15 -> 0
  handler record 15 -> 1
= 1
check scan 1
= 0
check scan 1
= 0
check nope 1
= 0
check  1
= 0
)";
// Seven lines for thirteen checks: those that return 0 evaluate no record and leave no line.
const std::string group_edges_log = cat({
    evaluated(1, "__dummy_entry_\"scan\""), evaluated(8, "point 7"), evaluated(9, "point 8"),
    evaluated(16, "point 15"), evaluated(17, "point 16"), evaluated(21, "point 20"),
    evaluated(16, "point 15"),
});

// Records 1 and 3 are both reached through id 0. Ids 2 and 4, which their positions would give
// them, find nothing.
const char *const before_init_out = R"(check early 0
= 0
early: num_fips=4
check early 0
= 0
check early 0
  comparator record 1 -> 0
  handler record 1 -> 0
  comparator record 3 -> 0
  handler record 3 -> 1
= 1
check early 2
= 0
check early 4
= 0
)";
const std::string before_init_log = cat({evaluated(0, "early 1"), evaluated(0, "early 3")});

class Scan : public testing::TestWithParam<GoldenCase> {};

TEST_P(Scan, MatchesPlainScan) {
    expect_golden(GetParam());
}

// The random case expects exact totals, so its states must repeat from run to run, and changing
// the 4000 means changing the expected line too. Case names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scan,
    testing::Values(
        GoldenCase{"duplicate_ids_in_section_order", "scan_client", {"duplicate_ids"}, duplicate_ids_out,
                   duplicate_ids_log.c_str()},
        GoldenCase{"record_at_id_carries_another_id", "scan_client", {"home_record_other_id"}, home_record_out,
                   home_record_log.c_str()},
        GoldenCase{"armed_at_group_edges_and_odd_counts", "scan_client", {"group_edges"}, group_edges_out,
                   group_edges_log.c_str()},
        GoldenCase{"declared_ids_before_initialisation", "scan_client", {"before_init"}, before_init_out,
                   before_init_log.c_str()},
        GoldenCase{"random_states_match_the_model", "scan_client", {"random", "4000"},
                   "states=4000 callbacks=9142 fired=904 mismatches=0\n", ""}),
    case_name);

}  // namespace
}  // namespace murn::test
