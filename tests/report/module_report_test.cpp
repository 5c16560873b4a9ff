// SPDX-License-Identifier: MIT
// The module report, the XML report entry and the user-input handler query,
// seen from a client without sections (the library's fip_master) and from a
// client whose root section holds modules in many states, hostile ones too.
// Every buffer handed over is printed by the client with its length and
// checked there to be of the returned capacity and zero after the text.
#include <gtest/gtest.h>

#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// A handed-over text as the client prints it.
std::string buffer(const std::string &text, int capacity) {
    // The length is that of the expected text without its NUL, so capacity must be at least one
    // more. The two lines of master_declared are 42 and 57 characters long and give "[length 99 of
    // 326, rest zero]".
    return text + "[length " + std::to_string(text.size()) + " of " + std::to_string(capacity) + ", rest zero]\n";
}

// One FIP's block in the report. Action and repeat are strings so that a case can spell out limits
// such as -2147483648 exactly as they must be printed.
std::string fip(int id, const std::string &description, const char *enabled, const std::string &action,
                const std::string &repeat) {
    return "\tFIP ID: " + std::to_string(id) + "\n\t\tDescription: " + description + "\n\t\tEnabled: " + enabled +
           "\n\t\tAction ID: " + action + "\n\t\tRepeat Count: " + repeat + "\n";
}

// A FIP that nobody has armed: disabled, with action and repeat count 0.
std::string fip(int id, const std::string &description) {
    return fip(id, description, "no", "0", "0");
}

// Before any init the record counts no FIP, although its dummy entry exists. The capacity of 326
// is the fixed part of the sum; each counted action adds 93 and each counted FIP 240.
const std::string master_declared =
    "Total number of Actions for fip_master: 0\n"
    "Total number of Fault injection points for fip_master: 0\n";

// After an init for an unknown name the dummy entry is counted but still has ID 0. Numbering from
// 1 comes with the init of the module itself, so this text cannot be built with an ID of 1 like
// the later one.
const std::string master_counted =
    "Total number of Actions for fip_master: 0\n"
    "Total number of Fault injection points for fip_master: 1\n"
    "\tFIP ID: 0\n"
    "\t\tDescription: __dummy_entry_\"fip_master\"\n"
    "\t\tEnabled: no\n"
    "\t\tAction ID: 0\n"
    "\t\tRepeat Count: 0\n";

// Follows the order of calls in the client's scenario. One FIP raises the capacity from 326 to 326
// + 240 = 566, and initialising fip_master afterwards changes the ID but not the size. The XML
// entry returns the same capacities with a buffer of zeros.
const std::string master_lifecycle_out =
    "fip_show declared: 326 (calloc 1)\n" + buffer(master_declared, 326) +
    "fip_show_xml declared: 326 (calloc 1)\nzero-filled\n"
    "init other: 1\n"
    "fip_show counted: 566 (calloc 1)\n" + buffer(master_counted, 566) +
    "fip_show_xml counted: 566 (calloc 1)\nzero-filled\n"
    "init fip_master: 0\n"
    "fip_show initialised: 566 (calloc 1)\n" +
    buffer("Total number of Actions for fip_master: 0\n"
           "Total number of Fault injection points for fip_master: 1\n" +
               fip(1, "__dummy_entry_\"fip_master\""),
           566);

// A name that is not found gives 0 without an allocation and leaves the variable untouched.
// FIP_MASTER is among the names because the lookup is case-sensitive. Without a variable to write
// to, the calls also return 0 and allocate nothing.
const char *const unrecognised_out =
    "fip_show nope: 0 (calloc 0), variable kept\n"
    "fip_show NULL: 0 (calloc 0), variable kept\n"
    "fip_show FIP_MASTER: 0 (calloc 0), variable kept\n"
    "fip_show_xml nope: 0 (calloc 0), variable kept\n"
    "fip_show_xml NULL: 0 (calloc 0), variable kept\n"
    "handler nope: null\n"
    "handler NULL: null\n"
    "fip_show without variable: 0\n"
    "fip_show_xml without variable: 0\n"
    "fip_show_modules without variable: calloc 0\n";
// The messages carry no line end, so they run together in call order. A NULL name is logged as
// (null). The three calls without a variable add no message, so the log ends with the handler
// queries.
const char *const unrecognised_log =
    "<libmurn> fip_show: Failed find module with name: nope"
    "<libmurn> fip_show: Failed find module with name: (null)"
    "<libmurn> fip_show: Failed find module with name: FIP_MASTER"
    "<libmurn> fip_show_xml: Failed find module with name: nope"
    "<libmurn> fip_show_xml: Failed find module with name: (null)"
    "<libmurn> fip_get_usr_input_handler: Failed find module with name: nope"
    "<libmurn> fip_get_usr_input_handler: Failed find module with name: (null)";

// Each successful init replaces the handler, and the last one takes it back to null.
const char *const handler_query_out =
    "init other: 1\n"
    "handler declared: null\n"
    "handler after init with H: H\n"
    "handler after init with K: K\n"
    "handler after init with NULL: null\n";

// fip_master's counts forced: too small for the text, or out of range.
const std::string counts_cut_in_header_out =
    "fip_show fip_master: 47 (calloc 1)\n" + buffer("Total number of Actions for fip_master: -3\nTot", 47) +
    "fip_show_xml fip_master: 47 (calloc 1)\nzero-filled\n";
// A count of -1 takes 240 off the fixed part: 326 - 240 = 86. The first line has 42 characters and
// the second is cut after 43, which makes 85 and leaves one byte for the NUL. In the same way -3
// actions give 326 - 279 = 47 in the case above, with 46 characters of text.
const std::string counts_negative_fips_out =
    "fip_show fip_master: 86 (calloc 1)\n" +
    buffer("Total number of Actions for fip_master: 0\nTotal number of Fault injection points for ", 86) +
    "fip_show_xml fip_master: 86 (calloc 1)\nzero-filled\n";
// Shared by the cases whose capacity is below one or does not fit an int32_t. Four actions below
// zero give 326 - 372 = -46. The refusal comes before calloc, so the count is 0 and the variable
// keeps its sentinel.
const char *const counts_refused_out =
    "fip_show fip_master: 0 (calloc 0), variable kept\n"
    "fip_show_xml fip_master: 0 (calloc 0), variable kept\n";

// The four values must make no difference to the result, even those with every bit set. No init
// has run, hence 326 throughout.
const char *const first_argument_out =
    "fip_show_xml 0: 326 (calloc 1)\nzero-filled\n"
    "fip_show_xml 1: 326 (calloc 1)\nzero-filled\n"
    "fip_show_xml 0xffffffff: 326 (calloc 1)\nzero-filled\n"
    "fip_show_xml UINTPTR_MAX: 326 (calloc 1)\nzero-filled\n";

// Module two: its dummy record and one declared FIP, with the table named.
const std::string two_fips = "Total number of Fault injection points for two: 2\n" +
                             fip(1, "__dummy_entry_\"two\"") + fip(2, "first point");

// Only the action part varies between the cases; the two FIPs stay the same. It reads two_fips
// while the strings below are being initialised, so that string has to stay defined above them in
// this file.
std::string two_report(int capacity, const std::string &actions) {
    return "fip_show two: " + std::to_string(capacity) + " (calloc 1)\n" + buffer(actions + two_fips, capacity) +
           "fip_show_xml two: " + std::to_string(capacity) + " (calloc 1)\nzero-filled\n";
}

// Two actions and two FIPs: 326 + 2 * 93 + 2 * 240 = 992.
const std::string actions_ordered_out = two_report(992,
                                                   "Total number of Actions for two: 2\n"
                                                   "\tAction ID: 1 -> crash\n"
                                                   "\tAction ID: 2 -> delay\n");
// Rows appear in table order, neither sorted nor merged, so ID 7 is listed twice and a negative ID
// is printed as it is. The capacity is 326 + 4 * 93 + 480 = 1178.
const std::string actions_unordered_out = two_report(1178,
                                                     "Total number of Actions for two: 4\n"
                                                     "\tAction ID: 7 -> seven\n"
                                                     "\tAction ID: 3 -> three\n"
                                                     "\tAction ID: 7 -> seven again\n"
                                                     "\tAction ID: -5 -> minus five\n");
// The negative count is printed as given and no row follows, although a table was passed. It also
// lowers the capacity: 326 - 186 + 480 = 620, still enough for the whole text.
const std::string actions_negative_out = two_report(620, "Total number of Actions for two: -2\n");
// The count alone decides the capacity, 326 + 279 + 480 = 1085. With a NULL table the header still
// says 3 but no row is printed.
const std::string actions_null_table_out = two_report(1085, "Total number of Actions for two: 3\n");

// The dummy entry comes first and the declared FIPs follow in order, which makes six: 326 + 6 *
// 240 = 1766. Any value of enabled other than 0 reads "yes", as -1 and 2 show. A disabled FIP
// keeps its action and repeat count in the report, and negative repeat counts are printed with
// their sign.
const std::string states_out =
    "fip_show states: 1766 (calloc 1)\n" +
    buffer("Total number of Actions for states: 0\n"
           "Total number of Fault injection points for states: 6\n" +
               fip(1, "__dummy_entry_\"states\"") + fip(2, "armed", "yes", "4", "3") +
               fip(3, "disarmed by fip_disable", "no", "4", "2") + fip(4, "disarmed by its countdown", "no", "5", "0") +
               fip(5, "enabled -1", "yes", "0", "-7") + fip(6, "enabled 2", "yes", "2147483647", "-2147483648"),
           1766);

// Fields without a NUL show their bytes up to the field's end, nothing after.
const std::string hostile_out =
    "fip_show hostile: 899 (calloc 1)\n" +
    buffer("Total number of Actions for hostile: 1\n"
           "\tAction ID: 4 -> " + std::string(64, 'n') + "\n"
           "Total number of Fault injection points for hostile: 2\n" +
               fip(1, "__dummy_entry_\"hostile\"") + fip(2, std::string(128, 'd'), "yes", "3", "0"),
           899);

// A passed name of 300 characters: both headers as passed, cut at 565.
const std::string long_name_out =
    "fip_show L*300: 566 (calloc 1)\n" +
    buffer("Total number of Actions for " + std::string(300, 'L') + ": 0\n" +
               "Total number of Fault injection points for " + std::string(190, 'L'),
           566);

// Counts raised between the capacity and the text (1 FIP, no action, 566),
// then lowered (to none, from 2 actions and 6 FIPs, 1952).
const std::string counts_change_out =
    "fip_show states grown: 566 (calloc 1)\n" +
    buffer("Total number of Actions for states: 2\n"
           "\tAction ID: 1 -> crash\n"
           "\tAction ID: 2 -> delay\n"
           "Total number of Fault injection points for states: 6\n" +
               fip(1, "__dummy_entry_\"states\"") + fip(2, "armed") + fip(3, "disarmed by fip_disable") +
               fip(4, "disarmed by its countdown") + "\tFIP ID: 5\n\t\tDescription: enabled -1\n\t\tEnabled: no\n\t\tActi",
           566) +
    "fip_show states shrunk: 1952 (calloc 1)\n" +
    buffer("Total number of Actions for states: 0\n"
           "Total number of Fault injection points for states: 0\n",
           1952);

// Carries only the parameter, so the three groups of cases below share one test body.
class ModuleReport : public testing::TestWithParam<GoldenCase> {};

TEST_P(ModuleReport, MatchesGolden) {
    // The check lies in comparing the client's output, so a change to a printf in the client needs
    // the matching change in the texts above.
    expect_golden(GetParam());
}

// The strings after the scenario name are the client's arguments; for counts they are the number
// of actions and then of FIPs. In the wrapping case 17895698 * 240 is 224 above 2 to the power of
// 32, and 224 + 326 gives the 550 that a 32-bit sum would take for a valid capacity. Texts passed
// through c_str() belong to strings at namespace scope, which live until the program ends.
INSTANTIATE_TEST_SUITE_P(
    Master, ModuleReport,
    testing::Values(
        GoldenCase{"lifecycle_326_then_566", "report_plain_client", {"master_lifecycle"},
                   master_lifecycle_out.c_str(), "<libmurn> fip_module_init: Can't recognize module other"},
        GoldenCase{"unrecognised_and_null_arguments", "report_plain_client", {"unrecognised"}, unrecognised_out,
                   unrecognised_log},
        GoldenCase{"handler_follows_latest_init", "report_plain_client", {"handler_query"}, handler_query_out,
                   "<libmurn> fip_module_init: Can't recognize module other"},
        GoldenCase{"text_cut_in_a_header", "report_plain_client", {"counts", "-3", "0"},
                   counts_cut_in_header_out.c_str(), ""},
        GoldenCase{"negative_fip_count_cut", "report_plain_client", {"counts", "0", "-1"},
                   counts_negative_fips_out.c_str(), ""},
        GoldenCase{"capacity_below_one", "report_plain_client", {"counts", "-4", "0"}, counts_refused_out, ""},
        // 17895698 FIPs would wrap a 32-bit sum round to 550
        GoldenCase{"capacity_wraps_32_bits", "report_plain_client", {"counts", "0", "17895698"},
                   counts_refused_out, ""},
        GoldenCase{"capacity_beyond_int32", "report_plain_client", {"counts", "2147483647", "0"},
                   counts_refused_out, ""},
        GoldenCase{"xml_first_argument_ignored", "report_plain_client", {"first_argument"}, first_argument_out,
                   nullptr},
        GoldenCase{"distinct_buffers_never_freed", "report_plain_client", {"distinct_buffers"},
                   "fip_show: distinct yes, first intact yes\n", nullptr}),
    case_name);

// These cases need modules with entries and tables of their own. Where the text is cut, the
// capacity still follows the counts read first: the long name matches a record with one FIP, so
// 566 bytes hold 375 characters up to the second name and 190 of its letters. When the counts are
// raised during calloc, the text grows but stops at the same 565 characters; when they are
// lowered, 326 + 186 + 1440 = 1952 bytes hold just two headers.
INSTANTIATE_TEST_SUITE_P(
    ClientModules, ModuleReport,
    testing::Values(
        GoldenCase{"two_actions_two_fips_992", "report_modules_client", {"actions", "ordered"},
                   actions_ordered_out.c_str(), ""},
        GoldenCase{"action_ids_repeated_out_of_order", "report_modules_client", {"actions", "unordered"},
                   actions_unordered_out.c_str(), ""},
        GoldenCase{"negative_action_count", "report_modules_client", {"actions", "negative"},
                   actions_negative_out.c_str(), ""},
        GoldenCase{"action_count_without_table", "report_modules_client", {"actions", "null"},
                   actions_null_table_out.c_str(), ""},
        GoldenCase{"arming_states", "report_modules_client", {"states"}, states_out.c_str(), ""},
        GoldenCase{"fields_without_nul_bounded", "report_modules_client", {"hostile"}, hostile_out.c_str(), ""},
        GoldenCase{"passed_name_longer_than_field", "report_modules_client", {"long_name"}, long_name_out.c_str(),
                   nullptr},
        GoldenCase{"counts_change_during_the_call", "report_modules_client", {"counts_change"},
                   counts_change_out.c_str(), ""}),
    case_name);

// The allocation fails inside the client's own calloc: no buffer, the
// variable null, no diagnostic (the log stays empty), nothing left allocated.
INSTANTIATE_TEST_SUITE_P(
    AllocationFails, ModuleReport,
    testing::Values(
        GoldenCase{"show", "report_plain_client", {"alloc_fails", "show"},
                   "show: 0 (calloc 1), variable null, heap in use unchanged\n", ""},
        GoldenCase{"xml", "report_plain_client", {"alloc_fails", "xml"},
                   "xml: 0 (calloc 1), variable null, heap in use unchanged\n", ""},
        GoldenCase{"list", "report_plain_client", {"alloc_fails", "list"},
                   "list: no result (calloc 1), variable null, heap in use unchanged\n", ""},
        GoldenCase{"show_client_module", "report_modules_client", {"alloc_fails", "show"},
                   "show: 0 (calloc 1), variable null, heap in use unchanged\n", ""},
        GoldenCase{"list_client_modules", "report_modules_client", {"alloc_fails", "list"},
                   "list: no result (calloc 1), variable null, heap in use unchanged\n", ""}),
    case_name);

}  // namespace
}  // namespace murn::test
