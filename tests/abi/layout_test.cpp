// SPDX-License-Identifier: MIT
// The records as bytes, on the target the suite is built for: a client that
// reads and writes them only at the agreed byte offsets sees the library read
// and write exactly those fields, in the target's own byte order.
#include <gtest/gtest.h>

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

const std::string declared_out = cat({
    "root section: 2 records\n",
    "abi_decl section: 3 records\n",
    "abi_decl root: name=abi_decl fip_start=section start fip_end=section end counts and callbacks zero=yes "
    "reserved zero=yes\n",
    "abi_decl entry 0: action_id=0 desc=__dummy_entry_\"abi_decl\" state zero=yes tail zero=yes\n",
    "abi_decl entry 1: action_id=0 desc=plain point state zero=yes tail zero=yes\n",
    "abi_decl entry 2: action_id=6 desc=bound point state zero=yes tail zero=yes\n",
});

std::string untouched(const std::string &module) {
    return cat({module, " entry 0 written: nothing\n", module, " entry 1 written: nothing\n", module,
                " entry 2 written: nothing\n"});
}

std::string numbered(const std::string &module) {
    return cat({module, " entry 0 written: id action_fixed\n", module, " entry 1 written: id action_fixed\n", module,
                " entry 2 written: id action_fixed\n"});
}

// An int32 of 3 as it lies in memory on this target.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char *const three_in_memory = "00 00 00 03";
#else
const char *const three_in_memory = "03 00 00 00";
#endif

const std::string count_out = cat({
    "abi_decl root written: num_fips\n",
    untouched("abi_decl"),
    "abi_raw root written: num_fips\n",
    untouched("abi_raw"),
    "num_fips: abi_decl=3 abi_raw=3\n",
    "abi_raw num_fips bytes: ",
    three_in_memory,
    "\n",
});

const std::string init_out = cat({
    "init abi_raw: 0\n",
    // the one-time setup counts every module
    "abi_decl root written: num_fips\n",
    untouched("abi_decl"),
    "abi_raw root written: num_fips num_actions actions usr_input_handler comparator\n",
    numbered("abi_raw"),
    "abi_raw root: num_fips=3 num_actions=2 actions=table usr_input_handler=usr_input comparator=comparator\n",
    "abi_raw: id=1 fixed=0 id=2 fixed=0 id=3 fixed=1\n",
    "init abi_decl: 0\n",
    "abi_decl root written: num_fips num_actions actions usr_input_handler comparator\n",
    numbered("abi_decl"),
    "abi_raw root written: nothing\n",
    untouched("abi_raw"),
    "abi_decl root: num_fips=3 num_actions=1 actions=second row usr_input_handler=null comparator=comparator\n",
    "abi_decl: id=1 fixed=0 id=2 fixed=0 id=3 fixed=1\n",
});

const char *const report_out =
    "capacity: 1232\n"
    "Total number of Actions for abi_raw: 2\n"
    "\tAction ID: 4 -> raw short read\n"
    "\tAction ID: 9 -> raw error\n"
    "Total number of Fault injection points for abi_raw: 3\n"
    "\tFIP ID: 1\n\t\tDescription: raw first\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 2\n\t\tDescription: raw second\n\t\tEnabled: yes\n\t\tAction ID: 4\n\t\tRepeat Count: 7\n"
    "\tFIP ID: 3\n\t\tDescription: raw bound\n\t\tEnabled: no\n\t\tAction ID: 9\n\t\tRepeat Count: -2\n"
    "\tModule name: abi_decl\n"
    "\tModule name: abi_raw\n"
    "Total number of modules containing FIP: 2\n";

std::string entry_changes(const std::string &label, const std::string &second_entry) {
    return cat({label, ": entry 0 written: nothing\n", label, ": entry 1 written: ", second_entry, "\n", label,
                ": entry 2 written: nothing\n"});
}

const char *const callbacks =
    "comparator: id=2 module=abi_raw args=a1b2c3d4 01020304 ffffffff 00000000 data=blob\n"
    "handler: id=2 args=a1b2c3d4 01020304 ffffffff 00000000 data=blob\n";

const std::string fire_out = cat({
    entry_changes("enable", "enabled action_id repeat_count user_data"),
    "entry 1: enabled=1 action_id=4 repeat=2 user_data=blob\n",
    callbacks,
    "check 1: 1\n",
    entry_changes("check", "repeat_count"),
    callbacks,
    "check 2: 1\n",
    entry_changes("check", "enabled repeat_count"),
    "check 3: 0\n",
    entry_changes("check", "nothing"),
    "entry 1: enabled=0 action_id=4 repeat=0 user_data=blob\n",
    entry_changes("disable", "user_data"),
    "entry 1: enabled=0 action_id=4 repeat=0 user_data=null\n",
    "blob live: no\n",
});

const char *const fire_log =
    "<libmurn> fip_action: FIP ID 2 (raw second) is being evaluated for trigger"
    "<libmurn> fip_action: FIP ID 2 (raw second) is being evaluated for trigger";

class Layout : public testing::TestWithParam<GoldenCase> {};

TEST_P(Layout, MatchesGolden) {
    expect_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    testing::Values(
        // the macros put name, bounds, action id and description where the table says
        GoldenCase{"macros_fill_agreed_offsets", "layout_client", {"declared"}, declared_out.c_str(), nullptr},
        // fip_init reads the bounds at their offsets and writes num_fips alone
        GoldenCase{"count_reads_bounds_writes_num_fips", "layout_client", {"count"}, count_out.c_str(), nullptr},
        // fip_module_init reads name and action ids, writes the agreed fields only
        GoldenCase{"module_init_writes_agreed_fields", "layout_client", {"init"}, init_out.c_str(), ""},
        // the reports read action rows, FIP state and names at their offsets
        GoldenCase{"reports_read_agreed_offsets", "layout_client", {"report"}, report_out, ""},
        // arming writes its four fields; evaluation finds the handler in the
        // second row, passes id, words and user data, and counts down
        GoldenCase{"arming_and_firing_use_agreed_offsets", "layout_client", {"fire"}, fire_out.c_str(), fire_log}),
    case_name);

}  // namespace
}  // namespace murn::test
