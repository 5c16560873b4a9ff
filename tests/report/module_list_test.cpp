// SPDX-License-Identifier: MIT
// The module list over three kinds of root section: the library's own (only
// fip_master), a client's with fip_master between two modules, a client's
// with duplicates, look-alike names, a module without FIP records and a name
// that fills its field; and one with no record at all.
#include <gtest/gtest.h>

#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

std::string list(int capacity, const std::string &text) {
    return "fip_show_modules: calloc 1 of " + std::to_string(capacity) + " bytes\n" + text + "[length " +
           std::to_string(text.size()) + " of " + std::to_string(capacity) + ", rest zero]\n";
}

const std::string master_only = list(272, "Total number of modules containing FIP: 0\n");
const std::string master_only_out = master_only + master_only;

const std::string pair_out = list(600,
                                  "\tModule name: left\n"
                                  "\tModule name: right\n"
                                  "Total number of modules containing FIP: 2\n");

// Ten records; both named exactly fip_master are left out.
const std::string edges_out = list(1748, "\tModule name: two\n"
                                         "\tModule name: states\n"
                                         "\tModule name: hostile\n"
                                         "\tModule name: fip_master2\n"
                                         "\tModule name: two\n"
                                         "\tModule name: nofips\n"
                                         "\tModule name: " + std::string(64, 'L') + "\n"
                                         "\tModule name: fip_maste\n"
                                         "Total number of modules containing FIP: 8\n");

const char *const no_records_out =
    "init fip_master: 1\n"
    "fip_show_modules: calloc 0, variable kept\n"
    "fip_show fip_master: 0 (calloc 0), variable kept\n"
    "fip_show_xml fip_master: 0 (calloc 0), variable kept\n"
    "handler fip_master: null\n";
const char *const no_records_log =
    "<libmurn> fip_module_init: Can't recognize module fip_master"
    "<libmurn> fip_show: Failed find module with name: fip_master"
    "<libmurn> fip_show_xml: Failed find module with name: fip_master"
    "<libmurn> fip_get_usr_input_handler: Failed find module with name: fip_master";

class ModuleList : public testing::TestWithParam<GoldenCase> {};

TEST_P(ModuleList, MatchesGolden) {
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleList,
    testing::Values(
        // before and after the first initialisation: the same list
        GoldenCase{"only_fip_master_272", "report_plain_client", {"list"}, master_only_out.c_str(), ""},
        GoldenCase{"fip_master_and_two_modules_600", "list_pair_client", {"list"}, pair_out.c_str(), nullptr},
        GoldenCase{"duplicates_look_alikes_and_no_fips", "report_modules_client", {"list"}, edges_out.c_str(),
                   nullptr},
        GoldenCase{"allocation_fails", "list_pair_client", {"alloc_fails", "list"},
                   "list: no result (calloc 1), variable null, heap in use unchanged\n", nullptr},
        GoldenCase{"no_root_record", "empty_root_client", {"no_records"}, no_records_out, no_records_log}),
    case_name);

}  // namespace
}  // namespace murn::test
