// SPDX-License-Identifier: MIT
// The lookup by name and the injection point's scan give what the plain
// walk and the plain scan give: the same record for every kind of name
// (duplicates, names at and over the 64-character bound, names of every
// length, null and empty), served by the name index and, for a root section
// too large for it, by the walk; and the same evaluations, in the same order,
// for records in states module initialisation never produces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string &p : parts) {
        s += p;
    }
    return s;
}

// A diagnostic line as the log holds it: at most 511 characters.
std::string diagnostic(const std::string &operation, const std::string &message) {
    return ("<libmurn> " + operation + ": " + message).substr(0, 511);
}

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

std::string evaluated(const std::string &id, const std::string &description) {
    return diagnostic("fip_action", "FIP ID " + id + " (" + description + ") is being evaluated for trigger");
}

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
const std::string duplicate_ids_log = cat({
    evaluated("5", "point 3"), evaluated("5", "point 10"), evaluated("5", "point 17"),
    evaluated("5", "point 3"), evaluated("5", "point 10"), evaluated("5", "point 17"), evaluated("5", "point 19"),
});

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
const std::string home_record_log = cat({evaluated("5", "point 12"), evaluated("6", "point 4")});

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
const std::string group_edges_log = cat({
    evaluated("1", "__dummy_entry_\"scan\""), evaluated("8", "point 7"), evaluated("9", "point 8"),
    evaluated("16", "point 15"), evaluated("17", "point 16"), evaluated("21", "point 20"),
    evaluated("16", "point 15"),
});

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
const std::string before_init_log = cat({evaluated("0", "early 1"), evaluated("0", "early 3")});

class Scan : public testing::TestWithParam<GoldenCase> {};

TEST_P(Scan, MatchesPlainScan) {
    expect_golden(GetParam());
}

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

// A check answered from a module's armed count is the full scan's: over
// arming, disarming, countdowns, records armed as loaded, roots that share
// records, counts and ids written by the client; and on threads, a check
// made after an arming it knows of fires, one after the disarming does not.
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
