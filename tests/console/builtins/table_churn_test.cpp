// SPDX-License-Identifier: MIT
// A module initialised again and again through the console, 100,000 times
// with a table of 100 rows while threads evaluate its armed FIP: the tables
// no evaluation can still use are freed, the heap stays flat, and every
// evaluation fires through a handler of one of the tables. Also under
// murn-run, where a plain fip_module_init goes through the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {
namespace {

const std::string flat =
    "heap flat over 100000 initialisations\n"
    "evaluations that did not fire: 0\n";

struct ReinitCase {
    const char *name;
    const char *variant;
};

void PrintTo(const ReinitCase &c, std::ostream *os) {
    *os << c.name;
}

class Reinitialised : public testing::TestWithParam<ReinitCase> {};

TEST_P(Reinitialised, KeepsTheHeapFlat) {
    const ClientRun run = run_client("table_churn_client", {"console", "100000", "100", GetParam().variant});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, flat);
}

INSTANTIATE_TEST_SUITE_P(Console, Reinitialised,
                         testing::Values(ReinitCase{"same_table", "same"},
                                         ReinitCase{"other_handlers_each_time", "handlers"},
                                         ReinitCase{"two_tables_in_turn", "alternate"}),
                         [](const testing::TestParamInfo<ReinitCase> &p) { return std::string(p.param.name); });

TEST(ReinitialisedUnderMurnRun, PlainModuleInitKeepsTheHeapFlat) {
    std::vector<std::string> args = {"--"};
    const std::vector<std::string> program = program_command("table_churn_client", {"plain", "100000", "100", "same"});
    args.insert(args.end(), program.begin(), program.end());
    ClientOptions options;
    options.env = run_env({});
    const ClientRun run = run_client("murn-run", args, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, flat);
}

}  // namespace
}  // namespace murn::test
