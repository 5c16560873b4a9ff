// SPDX-License-Identifier: MIT
// Declaration order: the ids of a module declared over two translation units
// follow the declarations, and an image whose records are out of that order
// stops before main, naming the module and the fix.
#include <gtest/gtest.h>

#include <csignal>

#include "support/client_process.hpp"

namespace murn::test {
namespace {

TEST(DeclarationOrder, IdsFollowTheDeclarationsOverTranslationUnits) {
    const ClientRun run = run_client("order_client", {"ids"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "__dummy_entry_\"ordered\": 1\nfirst: 2\nsecond: 3\nthird: 4\nfourth: 5\ndisarmed points fire: 0\n");
}

struct Stopped {
    const char *name;
    const char *client;
    const char *message;
};

void PrintTo(const Stopped &c, std::ostream *os) {
    *os << c.name;
}

class OutOfOrder : public ::testing::TestWithParam<Stopped> {};

TEST_P(OutOfOrder, StopsBeforeMainNamingModuleAndFix) {
    const ClientRun run = run_client(GetParam().client, {"ids"});
    EXPECT_EQ(run.signal, SIGABRT) << "exit " << run.exit_code << ": " << run.out;
    EXPECT_EQ(run.out, "");
    // the message is the first line; an emulator may add its own about the signal
    const std::string err = run.err.substr(0, run.err.find('\n') + 1);
    EXPECT_EQ(err, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfOrder,
    ::testing::Values(
        Stopped{"module_unit_linked_late", "order_late_client",
                "murn: module ordered: FIP third comes before FIP_MODULE(ordered) in the link, so it would take "
                "the dummy record's id 1. Fix: link the translation unit holding FIP_MODULE(ordered) first among "
                "those that declare FIPs of ordered.\n"},
        Stopped{"record_moved", "order_moved_client",
                "murn: module ordered: the toolchain placed the record of FIP second (declared as number 3) out "
                "of declaration order, so the ids would not match the declarations. Fix: build the translation "
                "units that declare FIPs of ordered without LTO or with an LTO mode that keeps their order (gcc's "
                "default partitioning, clang's -flto or -flto=thin), and declare FIPs with murn.h's macros "
                "only.\n"}),
    [](const ::testing::TestParamInfo<Stopped> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace murn::test
