// SPDX-License-Identifier: MIT
// The append helper that every report uses, built from its own source into a
// client: byte-for-byte equal to measuring the text again before every line,
// and the capacities at the limits of the int32 result.
#include <gtest/gtest.h>

#include "support/golden.hpp"

namespace murn::test {
namespace {

const char *const capacities_out =
    "report 0 0: 326\n"
    "report 2 2: 992\n"
    "report 0 1: 566\n"
    "report -3 0: 47\n"
    "report -4 0: 0\n"
    "report 0 -1: 86\n"
    "report 12 -6: 2\n"        // the smallest capacity the formula reaches
    "report 61 -25: 0\n"       // the sum is -1
    "report 0 8947847: 2147483606\n"
    "report 0 8947848: 0\n"
    "report 0 17895698: 0\n"   // 550 once wrapped to 32 bits
    "report 2147483647 0: 0\n"
    "report 2147483647 2147483647: 0\n"
    "report -2147483648 2147483647: 0\n"
    "report -2147483648 -2147483648: 0\n"
    "list 1: 272\n"
    "list 3: 600\n"
    "list 10: 1748\n"
    "list 13094411: 2147483512\n"
    "list 13094412: 0\n"
    "list SIZE_MAX: 0\n";

class AppendHelper : public testing::TestWithParam<GoldenCase> {};

TEST_P(AppendHelper, MatchesGolden) {
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendHelper,
    testing::Values(
        // random lines, fields with and without NUL, capacities 1..400
        GoldenCase{"equals_remeasuring_seed_1", "report_append_client", {"equivalence", "20000", "1"},
                   "trials 20000, lines 230415, filled 15683, mismatches 0\n", nullptr},
        GoldenCase{"equals_remeasuring_seed_12345", "report_append_client", {"equivalence", "20000", "12345"},
                   "trials 20000, lines 229384, filled 15630, mismatches 0\n", nullptr},
        GoldenCase{"appends_to_existing_text", "report_append_client", {"existing_text"},
                   "[abcdefghijklmno] length 15 full yes\n", nullptr},
        GoldenCase{"capacities", "report_append_client", {"capacities"}, capacities_out, nullptr}),
    case_name);

}  // namespace
}  // namespace murn::test
