// SPDX-License-Identifier: MIT
// The allocator stand-in: live blocks and bad releases stay exact however
// large its table grows and however many released slots it carries.
#include <gtest/gtest.h>

#include "support/golden.hpp"

namespace murn::test {
namespace {

class TrackedMemory : public testing::TestWithParam<GoldenCase> {};

TEST_P(TrackedMemory, MatchesGolden) {
#if !defined(MURN_TEST_BUNDLED_MTRACK)
    GTEST_SKIP() << "built against the platform's allocator";
#endif
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackedMemory,
    testing::Values(
        GoldenCase{"many_blocks_half_released_twice", "mtrack_client", {"many"},
                   "allocated: live=5000\n"
                   "half released twice: live=2500 bad=2501 live known=yes released known=yes foreign live=0\n"
                   "all released: live=0 bad=2501 allocs=5000 frees=5000\n",
                   nullptr},
        GoldenCase{"churn_over_few_live_blocks", "mtrack_client", {"churn"},
                   "churn: live=0 bad=0 allocs=100008 frees=100008\n", nullptr}),
    case_name);

}  // namespace
}  // namespace murn::test
