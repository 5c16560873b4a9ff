// SPDX-License-Identifier: MIT
// The header-only C++ layer: report owners and scoped armings.
#include <gtest/gtest.h>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// Runs the scenarios of cpp_layer_client, each row giving the exact output and debug log text that
// expect_golden must find.
class CppLayer : public testing::TestWithParam<GoldenCase> {};

TEST_P(CppLayer, MatchesGolden) {
    expect_golden(GetParam());
}

// In the scoped row, live=1 is the blob held by the arming. After the move and the end of both
// objects, live=0 with bad=0 shows that it was released once, not by each of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CppLayer,
    testing::Values(
        GoldenCase{"report_owner_frees_and_views", "cpp_layer_client", {"reports"},
                   "show: yes first line [Total number of Actions for shop: 1]\n"
                   "missing: no text=[] size=0\n"
                   "modules:\n\tModule name: shop\nTotal number of modules containing FIP: 1\n",
                   "<libmurn> fip_show: Failed find module with name: nosuch"},
        GoldenCase{"scoped_arming_disarms_once", "cpp_layer_client", {"scoped"},
                   "in scope: enabled=1 fires=1 live=1\nmoved: enabled=1\n"
                   "after scope: enabled=0 fires=0 live=0 bad=0\n",
                   "<libmurn> fip_action: FIP ID 2 (payment is declined) is being evaluated for trigger"}),
    case_name);

}  // namespace
}  // namespace murn::test
