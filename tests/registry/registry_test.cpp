// SPDX-License-Identifier: MIT
// Walking the root section, counting FIPs and initialising modules, seen from
// three kinds of client image: an executable with no sections (the library
// walks fip_master), one that declares modules itself (only those are walked),
// and an executable that loads a client library ahead of libmurn.so.
#include <gtest/gtest.h>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// The record before any module init has run on it: the id is still 0. It stays that way even after
// counting, so the same line follows both num_fips=0 and num_fips=1 in the outputs below. It is a
// plain literal and needs no run-time set-up before the strings built from it.
const char *const master_uninit =
    "dummy: id=0 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"fip_master\"\n";
// The same record once its module has been initialised. Only the id differs: numbering starts at
// 1, so 0 can mean "not numbered yet".
const char *const master_init =
    "dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"fip_master\"\n";

// The root is printed on both sides of the count. num_fips goes from 0 to 1 because the dummy
// entry is itself counted, while the id stays 0 and the log stays closed: counting neither numbers
// records nor opens the log.
const std::string walk_master_out = cat({
    "walk: fip_master\n",
    "root fip_master: num_fips=0 num_actions=0 actions=null uih=null comparator=null\n",
    master_uninit,
    "root fip_master: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    master_uninit,
    "log open: no\n",
});

// With a successful init the id becomes 1 and the log is open, yet the matching row expects no
// text in it.
const std::string init_master_out = cat({
    "init: 0\n",
    "root fip_master: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    master_init,
    "log open: yes\n",
});

// Names must match in full: other case, one character short, one character extra, empty and NULL
// all give 1, and only the exact name gives 0.
const std::string lookup_names_out =
    "init [FIP_MASTER]: 1\ninit [fip_maste]: 1\ninit [fip_masterx]: 1\ninit []: 1\n"
    "init [fip_master]: 0\ninit [NULL]: 1\n";
// One message for each of the five failed lookups, in call order; the successful one between the
// empty name and NULL adds nothing. The messages run together because the expected text has no
// line breaks between them.
const char *const lookup_names_log =
    "<libmurn> fip_module_init: Can't recognize module FIP_MASTER"
    "<libmurn> fip_module_init: Can't recognize module fip_maste"
    "<libmurn> fip_module_init: Can't recognize module fip_masterx"
    "<libmurn> fip_module_init: Can't recognize module "
    "<libmurn> fip_module_init: Can't recognize module (null)";

// Counting first leaves the id at 0 and the log closed. The later init of an unknown name returns
// 1 but still opens the log, which is where its message goes.
const std::string direct_init_first_out = cat({
    "root fip_master: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    master_uninit,
    "log open: no\n",
    "init nope: 1\n",
    "log open: yes\n",
});

// A count that added up would show num_fips=2 here. The armed state (enabled=1, repeat=5) and id=1
// must also survive the second call.
const std::string init_twice_out = cat({
    "root fip_master: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    "dummy: id=1 enabled=1 action_id=0 repeat=5 fixed=0 data=null desc=__dummy_entry_\"fip_master\"\n",
});

// Shared as proof that alpha's records were not touched. It is built at run time, so it must stay
// above the strings that use it: within one source file, such objects are initialised from top to
// bottom.
const std::string alpha_uninit = cat({
    "alpha dummy: id=0 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"alpha\"\n",
});

// The count is a signed distance between a root's bounds, so a root whose end lies three records
// before its start gives -3, not 0 or a huge number. The second alpha root keeps a count of its
// own, 1, and is not merged with the first one's 4.
const std::string count_out = cat({
    "root alpha: num_fips=4 num_actions=0 actions=null uih=null comparator=null\n",
    "root beta: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    "root gamma: num_fips=3 num_actions=0 actions=null uih=null comparator=null\n",
    "root no_bounds: num_fips=0 num_actions=0 actions=null uih=null comparator=null\n",
    "root reversed: num_fips=-3 num_actions=0 actions=null uih=null comparator=null\n",
    "root alpha: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    alpha_uninit,
});

// Ids run from 1 to 4 in record order, dummy included. read_short keeps its fixed action 5
// although the table has only two actions: init does not check one against the other.
const std::string init_alpha_out = cat({
    "init alpha: 0\n",
    "root alpha: num_fips=4 num_actions=2 actions=set uih=set comparator=set\n",
    "alpha dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"alpha\"\n",
    "alpha open_fails: id=2 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=open() fails\n",
    "alpha read_short: id=3 enabled=0 action_id=5 repeat=0 fixed=1 data=null desc=read() returns short\n",
    "alpha write_fails: id=4 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=write() fails\n",
    // the duplicate and every other module: counted by the one-time setup only
    "root alpha: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    "root gamma: num_fips=3 num_actions=0 actions=null uih=null comparator=null\n",
    "gamma dummy: id=0 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"gamma\"\n",
});

// The second init overwrites what belongs to the root: num_actions drops to 1, and the null
// handler and comparator replace the earlier ones. What belongs to a record stays, so write_fails
// keeps its action 7, repeat 3 and data. read_short is not bound here, unlike in init_alpha_out,
// so the two texts cannot share their record lines.
const std::string reinit_out = cat({
    "init alpha: 0\n",
    "root alpha: num_fips=4 num_actions=1 actions=set uih=null comparator=null\n",
    "alpha dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"alpha\"\n",
    "alpha open_fails: id=2 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=open() fails\n",
    "alpha read_short: id=3 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=read() returns short\n",
    "alpha write_fails: id=4 enabled=1 action_id=7 repeat=3 fixed=1 data=set desc=write() fails\n",
});

// Both a negative count and a positive one with a null table are accepted with 0 and stored as
// given.
const std::string odd_arguments_out = cat({
    "init alpha: 0\n",
    "root alpha: num_fips=4 num_actions=-3 actions=null uih=null comparator=null\n",
    "init alpha: 0\n",
    "root alpha: num_fips=4 num_actions=4 actions=null uih=null comparator=null\n",
});

// Init succeeds whatever the count: 0 and -3 both return 0 and number nothing. beta is the
// smallest ordinary module, with just its dummy, which gets id 1.
const std::string edge_modules_out = cat({
    "init no_bounds: 0\n",
    "root no_bounds: num_fips=0 num_actions=0 actions=null uih=null comparator=null\n",
    "init reversed: 0\n",
    "root reversed: num_fips=-3 num_actions=0 actions=null uih=null comparator=null\n",
    alpha_uninit,  // a negative count touches no record
    "init beta: 0\n",
    "root beta: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n",
    "beta dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"beta\"\n",
});

// Numbering starts again at 1 for each module. The first point stays bound to action 3 even though
// the module has no actions at all.
const std::string init_gamma_out = cat({
    "init gamma: 0\n",
    "root gamma: num_fips=3 num_actions=0 actions=null uih=null comparator=null\n",
    "gamma dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"gamma\"\n",
    "gamma first: id=2 enabled=0 action_id=3 repeat=0 fixed=1 data=null desc=gamma's first point\n",
    "gamma second: id=3 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=gamma's second point\n",
});

// The walk finds lib_mod alone, so fip_master can no longer be initialised by name and returns 1.
// lib_mod's records are numbered like those of a module in an executable.
const std::string preload_walk_out = cat({
    "walk: lib_mod\n",
    "init fip_master: 1\n",
    "init lib_mod: 0\n",
    "root lib_mod: num_fips=3 num_actions=0 actions=null uih=null comparator=null\n",
    "dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=__dummy_entry_\"lib_mod\"\n",
    "connect_fails: id=2 enabled=0 action_id=0 repeat=0 fixed=0 data=null desc=connect() fails\n",
    "send_drops: id=3 enabled=0 action_id=2 repeat=0 fixed=1 data=null desc=send() drops the packet\n",
});

// Needs no state of its own; it gives the parameterised cases their suite name.
class Registry : public testing::TestWithParam<GoldenCase> {};

// One body serves every row of the table, so a new scenario needs only an expected text and a row,
// not another test.
TEST_P(Registry, MatchesGolden) {
    expect_golden(GetParam());
}

// Strings built at run time outlive the table: they are namespace-scope.
INSTANTIATE_TEST_SUITE_P(
    Cases, Registry,
    testing::Values(
        // no sections of its own: only fip_master, counted by fip_init alone
        GoldenCase{"master_walk_and_count", "plain_client", {"walk_master"}, walk_master_out.c_str(), nullptr},
        GoldenCase{"master_initialised", "plain_client", {"init_master"}, init_master_out.c_str(), ""},
        GoldenCase{"lookup_is_exact", "plain_client", {"lookup_names"}, lookup_names_out.c_str(),
                   lookup_names_log},
        GoldenCase{"direct_fip_init_keeps_ids_and_log", "plain_client", {"direct_init_first"},
                   direct_init_first_out.c_str(), "<libmurn> fip_module_init: Can't recognize module nope"},
        GoldenCase{"fip_init_twice_changes_nothing", "plain_client", {"init_twice"}, init_twice_out.c_str(), ""},
        // modules in the executable's own root section
        GoldenCase{"own_section_hides_master", "modules_client", {"walk"},
                   "walk: alpha beta no_bounds reversed alpha gamma\ninit fip_master: 1\nmaster counted: 0\n",
                   "<libmurn> fip_module_init: Can't recognize module fip_master"},
        GoldenCase{"counts_every_root_record", "modules_client", {"count"}, count_out.c_str(), nullptr},
        GoldenCase{"numbers_in_section_order", "modules_client", {"init_alpha"}, init_alpha_out.c_str(), ""},
        GoldenCase{"reinit_replaces_table_keeps_arming", "modules_client", {"reinit"}, reinit_out.c_str(), ""},
        GoldenCase{"arguments_stored_untested", "modules_client", {"odd_arguments"}, odd_arguments_out.c_str(),
                   ""},
        GoldenCase{"empty_and_reversed_bounds", "modules_client", {"edge_modules"}, edge_modules_out.c_str(), ""},
        GoldenCase{"module_in_other_translation_unit", "modules_client", {"init_gamma"},
                   init_gamma_out.c_str(), ""},
        // a client library ahead of libmurn.so in lookup order
        GoldenCase{"library_ahead_is_walked", "preload_client", {"walk"}, preload_walk_out.c_str(),
                   "<libmurn> fip_module_init: Can't recognize module fip_master"}),
    case_name);

}  // namespace
}  // namespace murn::test
