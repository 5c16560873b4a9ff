// SPDX-License-Identifier: MIT
// The lookup by name gives what the plain walk gives: the same record for
// every kind of name (duplicates, names at and over the 64-character bound,
// names of every length, null and empty), served by the name index and, for
// a root section too large for it, by the walk.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// The two lines an unrecognised name leaves: fip_module_init's and fip_show's.
std::string misses(std::initializer_list<std::string> names) {
    std::string log;
    for (const std::string &name : names) {
        log += diagnostic("fip_module_init", "Can't recognize module " + name);
        log += diagnostic("fip_show", "Failed find module with name: " + name);
    }
    return log;
}

const std::string l63 = "L63_" + std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') +
                        std::string(10, 'd') + std::string(10, 'e') + std::string(9, 'f');
const std::string f64 = "F64_" + std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') +
                        std::string(10, 'd') + std::string(10, 'e') + std::string(10, 'f');

// Records 0 twin, 1 solo, 2 twin again, 3.. names of 1 to 16 characters, 19..
// the longer ones, 27 the 63-character name, 28 the full field, 29 and 32
// empty, 30 "tail", 31 "ab" again, 33.. m00 to m99, then m00 to m99 again.
const std::string crafted_out =
    "NULL: none\n"
    "empty: record 29\n"
    "twin: record 0\n"
    "solo: record 1\n"
    "ab: record 4\n"
    "tail: record 30\n"
    "tailx: none\n"
    "m57: record 90\n"
    "m5: none\n"
    "m570: none\n"
    "M57: none\n"
    "same_prefix_1: record 24\n"
    "same_prefix_2: none\n"
    "31 chars: record 19\n"
    "32 chars: record 20\n"
    "33 chars: record 21\n"
    "47 chars: record 22\n"
    "63 chars: record 27\n"
    "63 chars less its last: none\n"
    "63 chars and one more: none\n"
    "63 chars and 537 more: none\n"
    "64 chars filling the field: record 28\n"
    "the full field less its last: none\n"
    "the full field and one more: record 28\n"
    "the full field and 536 more: record 28\n"
    "the full field, last changed: none\n"
    "nonexistent: none\n";

const std::string crafted_log = misses({
    "(null)",
    "tailx",
    "m5",
    "m570",
    "M57",
    "same_prefix_2_same_suffix",
    l63.substr(0, 62),
    l63 + "z",
    l63 + std::string(537, 'z'),
    f64.substr(0, 63),
    f64.substr(0, 63) + "X",
    "nonexistent",
});

// The first "twin" record spans three FIP records, the second only the last:
// arming id 3 reaches the first record's last FIP, which the second record
// would call id 1.
const char *const twins_out =
    "init twin: 0\n"
    "twin: num_fips=3, second record: num_fips=1\n"
    "ids: 1 2 3, armed: 1 0 1\n"
    "fip_show twin: 1046\n";

class Lookup : public testing::TestWithParam<GoldenCase> {};

TEST_P(Lookup, MatchesPlainWalk) {
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(
        GoldenCase{"crafted_names_indexed", "lookup_client", {"crafted"}, crafted_out.c_str(), crafted_log.c_str()},
        GoldenCase{"crafted_names_among_many_roots", "lookup_many_roots_client", {"crafted"}, crafted_out.c_str(),
                   crafted_log.c_str()},
        GoldenCase{"duplicate_name_reaches_first", "lookup_client", {"twins"}, twins_out, ""},
        GoldenCase{"every_record_and_near_misses_indexed", "lookup_client", {"bulk"},
                   "records=233 lookups=932 found=257 mismatches=0\n", ""},
        GoldenCase{"every_record_and_near_misses_among_many_roots", "lookup_many_roots_client", {"bulk"},
                   "records=3233 lookups=12932 found=3257 mismatches=0\n", ""},
        GoldenCase{"sampled_records_and_near_misses_among_100k_roots", "lookup_huge_roots_client", {"bulk", "211"},
                   "records=100233 lookups=1908 found=950 mismatches=0\n", ""}),
    case_name);

}  // namespace
}  // namespace murn::test
