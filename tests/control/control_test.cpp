// SPDX-License-Identifier: MIT
// Arming, disarming and evaluation, driven by scripts of steps in a client
// that owns module ctl: the state each step leaves, which callbacks run with
// what, the tracked-memory blobs, and the exact diagnostics.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// Runs client programs and holds what they print, and the status they exit with, to exact expected
// text. Scripted and step-by-step scenarios are GoldenCase rows passed to expect_golden, which
// carry both the transcript and the diagnostics. Threaded scenarios are RaceCase rows passed to
// expect_counts, which gets a ClientRun from run_client and also requires an empty error stream.
// Two plain tests call run_client themselves, one of them because its expected text is built in a
// loop. Every row names its own client and arguments, so rows share no state here and can run in
// any order.
class Control : public testing::TestWithParam<GoldenCase> {};

// The arguments after "script" are steps taken in order within one run, and each is echoed after
// "> " with what it printed below it. Steps build on each other: the second "new" in a script
// yields b2, so adding an arming early renames the blobs in later lines. A comparator line shows
// whether the module name reached it as the caller's pointer or as a copy. That differs between
// entry points: "check" shows the caller's, "inline" shows a copy, and a change of entry point
// alone would fail the row.
TEST_P(Control, MatchesGolden) {
    // The blob counts pin down who releases what. Re-arming with a new blob releases the old one,
    // so live stays 1, while re-arming with the same blob keeps it. Running out of firings keeps
    // the blob, and it goes at the next arming or disarming. An arming refused for its id or
    // module releases nothing: the five out-of-range ids leave live=5. A check returns 1 only when
    // a handler returned 1; a handler returning 2 gives check=0 but is still counted, taking
    // repeat from 2 to 1.
    expect_golden(GetParam());
}

// Only a firing that takes repeat from 1 to 0 disarms. With repeat 3, the first check leaves 2,
// the one rejected by the comparator leaves 2, the next leaves 1, and the last leaves 0 with
// enabled=0. An arming with 0 is never counted and stays enabled, so repeat=0 means "used up" only
// beside enabled=0. Negative counts keep falling without disarming: -1 becomes -2, and 0x80000000
// wraps to 2147483647. A direct action ignores enabled, so the record left at repeat=0 fires again
// and stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Control,
    testing::Values(
        GoldenCase{"arm_then_disarm_keeps_action_and_count", "arming_client", {"script", "init", "enable ctl 2 4 1 new", "state 2", "disable ctl 2", "state 2", "blobs", "disable ctl 2", "state 2", "blobs"},
                   R"--(> init
init=0
> enable ctl 2 4 1 new
> state 2
fip 2: id=2 enabled=1 action=1 repeat=4 fixed=0 data=b1
> disable ctl 2
> state 2
fip 2: id=2 enabled=0 action=1 repeat=4 fixed=0 data=null
> blobs
blobs: live=0 bad=0
> disable ctl 2
> state 2
fip 2: id=2 enabled=0 action=1 repeat=4 fixed=0 data=null
> blobs
blobs: live=0 bad=0
)--",
                   R"--()--"},
        GoldenCase{"rearm_replaces_and_releases_once", "arming_client", {"script", "init", "enable ctl 2 4 1 new", "enable ctl 2 9 2 new", "state 2", "blobs", "enable ctl 2 1 3 -", "state 2", "blobs"},
                   R"--(> init
init=0
> enable ctl 2 4 1 new
> enable ctl 2 9 2 new
> state 2
fip 2: id=2 enabled=1 action=2 repeat=9 fixed=0 data=b2
> blobs
blobs: live=1 bad=0
> enable ctl 2 1 3 -
> state 2
fip 2: id=2 enabled=1 action=3 repeat=1 fixed=0 data=null
> blobs
blobs: live=0 bad=0
)--",
                   R"--()--"},
        GoldenCase{"rearm_with_held_blob_keeps_it", "arming_client", {"script", "init", "enable ctl 2 4 1 new", "enable ctl 2 5 1 same", "state 2", "blobs"},
                   R"--(> init
init=0
> enable ctl 2 4 1 new
> enable ctl 2 5 1 same
> state 2
fip 2: id=2 enabled=1 action=1 repeat=5 fixed=0 data=b1
> blobs
blobs: live=1 bad=0
)--",
                   R"--()--"},
        GoldenCase{"countdown_keeps_blob_until_next_arming", "arming_client", {"script", "init", "enable ctl 2 1 1 new", "check ctl 2", "state 2", "check ctl 2", "blobs", "enable ctl 2 2 1 new", "state 2", "blobs", "check ctl 2", "check ctl 2", "state 2", "disable ctl 2", "blobs"},
                   R"--(> init
init=0
> enable ctl 2 1 1 new
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=b1 -> 0
  handler one id=2 args=as-passed data=b1 -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=b1
> check ctl 2
check=0
> blobs
blobs: live=1 bad=0
> enable ctl 2 2 1 new
> state 2
fip 2: id=2 enabled=1 action=1 repeat=2 fixed=0 data=b2
> blobs
blobs: live=1 bad=0
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=b2 -> 0
  handler one id=2 args=as-passed data=b2 -> 1
check=1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=b2 -> 0
  handler one id=2 args=as-passed data=b2 -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=b2
> disable ctl 2
> blobs
blobs: live=0 bad=0
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"repeat_three_skips_rejected_occasions", "arming_client", {"script", "init", "enable ctl 2 3 1 -", "check ctl 2", "cmp 1", "check ctl 2", "cmp 0", "check ctl 2", "state 2", "check ctl 2", "state 2", "check ctl 2"},
                   R"--(> init
init=0
> enable ctl 2 3 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> cmp 1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 1
check=0
> cmp 0
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=1 fixed=0 data=null
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=null
> check ctl 2
check=0
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) rejected by comparator<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"repeat_zero_never_runs_out", "arming_client", {"script", "init", "enable ctl 2 0 1 -", "check ctl 2", "check ctl 2", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> enable ctl 2 0 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=0 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"negative_repeat_counts_down_and_wraps", "arming_client", {"script", "init", "enable ctl 2 -1 1 -", "check ctl 2", "state 2", "raw 2 repeat 0x80000000", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> enable ctl 2 -1 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=-2 fixed=0 data=null
> raw 2 repeat 0x80000000
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=2147483647 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"fixed_action_ignores_argument", "arming_client", {"script", "init", "enable ctl 3 2 1 new", "state 3", "check ctl 3", "state 3", "blobs"},
                   R"--(> init
init=0
> enable ctl 3 2 1 new
> state 3
fip 3: id=3 enabled=1 action=5 repeat=2 fixed=1 data=b1
> check ctl 3
  comparator id=3 module=ctl(caller's) args=as-passed data=b1 -> 0
  handler fixed id=3 args=as-passed data=b1 -> 1
check=1
> state 3
fip 3: id=3 enabled=1 action=5 repeat=1 fixed=1 data=b1
> blobs
blobs: live=1 bad=0
)--",
                   R"--(<libmurn> fip_action: FIP ID 3 (a point bound to action 5) is being evaluated for trigger)--"},
        GoldenCase{"reinit_fixes_an_armed_action", "arming_client", {"script", "init", "enable ctl 4 0 7 -", "init", "state 4", "enable ctl 4 5 3 new", "state 4", "blobs"},
                   R"--(> init
init=0
> enable ctl 4 0 7 -
> init
init=0
> state 4
fip 4: id=4 enabled=1 action=7 repeat=0 fixed=1 data=null
> enable ctl 4 5 3 new
> state 4
fip 4: id=4 enabled=1 action=7 repeat=5 fixed=1 data=b1
> blobs
blobs: live=1 bad=0
)--",
                   R"--()--"},
        GoldenCase{"ids_out_of_range_change_nothing", "arming_client", {"script", "init", "enable ctl 0 1 1 new", "enable ctl -1 1 1 new", "enable ctl 5 1 1 new", "enable ctl -2147483648 1 1 new", "enable ctl 2147483647 1 1 new", "disable ctl 0", "disable ctl 5", "state 2", "blobs"},
                   R"--(> init
init=0
> enable ctl 0 1 1 new
> enable ctl -1 1 1 new
> enable ctl 5 1 1 new
> enable ctl -2147483648 1 1 new
> enable ctl 2147483647 1 1 new
> disable ctl 0
> disable ctl 5
> state 2
fip 2: id=2 enabled=0 action=0 repeat=0 fixed=0 data=null
> blobs
blobs: live=5 bad=0
)--",
                   R"--()--"},
        GoldenCase{"unknown_module_is_diagnosed", "arming_client", {"script", "init", "enable nosuch 2 1 1 new", "disable nosuch 2", "enable NULL 2 1 1 new", "disable NULL 2", "check nosuch 2", "check NULL 2", "action nosuch 2", "action NULL 2", "blobs"},
                   R"--(> init
init=0
> enable nosuch 2 1 1 new
> disable nosuch 2
> enable NULL 2 1 1 new
> disable NULL 2
> check nosuch 2
check=0
> check NULL 2
check=0
> action nosuch 2
action=0
> action NULL 2
action=0
> blobs
blobs: live=2 bad=0
)--",
                   R"--(<libmurn> fip_enable: Can't recognize module nosuch<libmurn> fip_disable: Can't recognize module nosuch<libmurn> fip_enable: Can't recognize module (null)<libmurn> fip_disable: Can't recognize module (null)<libmurn> fip_action: Can't recognize module nosuch<libmurn> fip_action: Can't recognize module (null))--"},
        GoldenCase{"uninitialised_module_ids_do_not_match", "arming_client", {"script", "enable ctl 2 1 1 new", "state 2", "check ctl 0", "blobs"},
                   R"--(> enable ctl 2 1 1 new
> state 2
fip 2: id=0 enabled=0 action=0 repeat=0 fixed=0 data=null
> check ctl 0
check=0
> blobs
blobs: live=1 bad=0
)--",
                   nullptr},
        GoldenCase{"evaluation_outcomes", "arming_client", {"script", "init", "enable ctl 2 0 7 -", "check ctl 2", "enable ctl 2 0 6 -", "check ctl 2", "enable ctl 2 2 2 -", "check ctl 2", "state 2", "enable ctl 2 0 3 -", "check ctl 2", "enable ctl 2 0 4 -", "check ctl 2", "cmp -1", "check ctl 2", "cmp 1", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> enable ctl 2 0 7 -
> check ctl 2
check=0
> enable ctl 2 0 6 -
> check ctl 2
check=0
> enable ctl 2 2 2 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler two id=2 args=as-passed data=null -> 2
check=0
> state 2
fip 2: id=2 enabled=1 action=2 repeat=1 fixed=0 data=null
> enable ctl 2 0 3 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler zero id=2 args=as-passed data=null -> 0
check=0
> enable ctl 2 0 4 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler minus id=2 args=as-passed data=null -> -1
check=0
> cmp -1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> -1
check=0
> cmp 1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 1
check=0
> state 2
fip 2: id=2 enabled=1 action=4 repeat=0 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) rejected by comparator<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) rejected by comparator)--"},
        GoldenCase{"inline_check_matches_direct_call", "arming_client", {"script", "init", "inline free_point", "enable ctl 2 2 1 new", "inline free_point", "inline other_point", "check ctl 2", "inline free_point", "state 2"},
                   R"--(> init
init=0
> inline free_point
inline=0
> enable ctl 2 2 1 new
> inline free_point
  comparator id=2 module=ctl(copy) args=as-passed data=b1 -> 0
  handler one id=2 args=as-passed data=b1 -> 1
inline=1
> inline other_point
inline=0
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=b1 -> 0
  handler one id=2 args=as-passed data=b1 -> 1
check=1
> inline free_point
inline=0
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=b1
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"direct_action_on_disarmed_record", "arming_client", {"script", "init", "raw 4 action 1", "raw 4 repeat 1", "action ctl 4", "state 4", "action ctl 4", "state 4"},
                   R"--(> init
init=0
> raw 4 action 1
> raw 4 repeat 1
> action ctl 4
  comparator id=4 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=4 args=as-passed data=null -> 1
action=1
> state 4
fip 4: id=4 enabled=0 action=1 repeat=0 fixed=0 data=null
> action ctl 4
  comparator id=4 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=4 args=as-passed data=null -> 1
action=1
> state 4
fip 4: id=4 enabled=0 action=1 repeat=0 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 4 (another point) is being evaluated for trigger<libmurn> fip_action: FIP ID 4 (another point) is being evaluated for trigger)--"},
        GoldenCase{"no_comparator_accepts", "arming_client", {"script", "nocmp", "enable ctl 2 1 1 -", "check ctl 2", "state 2"},
                   R"--(> nocmp
init=0
> enable ctl 2 1 1 -
> check ctl 2
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"disarmed_point_costs_no_callback", "arming_client", {"script", "init", "check ctl 2", "check ctl 3", "check ctl 1", "inline free_point"},
                   R"--(> init
init=0
> check ctl 2
check=0
> check ctl 3
check=0
> check ctl 1
check=0
> inline free_point
inline=0
)--",
                   R"--()--"},
        GoldenCase{"handler_sees_count_before_countdown", "arming_client", {"script", "init", "mode peek", "enable ctl 2 3 1 -", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> mode peek
> enable ctl 2 3 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler sees enabled=1 repeat=3
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=2 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"handler_rearming_its_fip_is_counted_down", "arming_client", {"script", "init", "mode rearm", "enable ctl 2 1 1 -", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> mode rearm
> enable ctl 2 1 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=1 action=1 repeat=4 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"nested_evaluation_fires_again", "arming_client", {"script", "init", "mode nest", "enable ctl 2 1 1 -", "check ctl 2", "state 2"},
                   R"--(> init
init=0
> mode nest
> enable ctl 2 1 1 -
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  comparator id=2 module=ctl(copy) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
  nested check=1
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=0 fixed=0 data=null
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"comparator_disarming_its_fip_still_fires", "arming_client", {"script", "init", "mode disarm", "enable ctl 2 2 1 new", "check ctl 2", "state 2", "blobs"},
                   R"--(> init
init=0
> mode disarm
> enable ctl 2 2 1 new
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=b1 -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
> state 2
fip 2: id=2 enabled=0 action=1 repeat=1 fixed=0 data=null
> blobs
blobs: live=0 bad=0
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger)--"},
        GoldenCase{"duplicate_ids_all_evaluated_until_one", "arming_client", {"script", "init", "raw 3 id 2", "raw 3 action 2", "enable ctl 2 0 2 -", "raw 3 enabled 1", "check ctl 2", "raw 3 action 1", "check ctl 2"},
                   R"--(> init
init=0
> raw 3 id 2
> raw 3 action 2
> enable ctl 2 0 2 -
> raw 3 enabled 1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler two id=2 args=as-passed data=null -> 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler two id=2 args=as-passed data=null -> 2
check=0
> raw 3 action 1
> check ctl 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler two id=2 args=as-passed data=null -> 2
  comparator id=2 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=2 args=as-passed data=null -> 1
check=1
)--",
                   R"--(<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point bound to action 5) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point whose action is chosen when armed) is being evaluated for trigger<libmurn> fip_action: FIP ID 2 (a point bound to action 5) is being evaluated for trigger)--"},
        GoldenCase{"action_on_another_modules_record", "arming_client", {"script", "init", "other 2"},
                   R"--(> init
init=0
> other 2
  comparator id=0 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=0 args=as-passed data=null -> 1
other=1
foreign: id=0 enabled=0 repeat=1
)--",
                   R"--(<libmurn> fip_action: FIP ID 0 (a point of another module) is being evaluated for trigger)--"},
        GoldenCase{"null_record", "arming_client", {"script", "init", "null"},
                   R"--(> init
init=0
> null
null=0
)--",
                   R"--()--"},
        GoldenCase{"description_without_nul_is_bounded", "arming_client", {"script", "init", "fill 4", "raw 4 action 1", "enable ctl 4 1 1 -", "check ctl 4"},
                   R"--(> init
init=0
> fill 4
> raw 4 action 1
> enable ctl 4 1 1 -
> check ctl 4
  comparator id=4 module=ctl(caller's) args=as-passed data=null -> 0
  handler one id=4 args=as-passed data=null -> 1
check=1
)--",
                   R"--(<libmurn> fip_action: FIP ID 4 (dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd) is being evaluated for trigger)--"}),
    case_name);

// Checks a client in which the injection points are compiled out. The arguments at such a point
// must not be evaluated either, because an expression with side effects there would otherwise act
// differently from one build to the other.
TEST(InjectionPoint, CompiledOutNeverEvaluatesItsArguments) {
    const ClientRun run = run_client("compiled_out_client", {});
    // A client that failed may have printed only part of its line, so the test stops here and
    // shows the error output instead of reporting a confusing text mismatch.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The zeros mean something only beside the ones. armed=1 shows the arming took effect and
    // direct=1 shows that a direct call still fires, so inline=0 and by-id=0 come from the points
    // being compiled out and not from a disarmed FIP. evaluated=0 is the check on the arguments.
    EXPECT_EQ(run.out, "armed=1 inline=0 by-id=0 evaluated=0 direct=1 parameters=0 locals=0\n");
}

// Threads evaluating while others arm, disarm or re-initialise: each row's
// client reports what it counted and prints nothing else.
struct RaceCase {
    // Becomes part of the test's name through race_name, so it may hold only letters, digits and
    // underscores and must be unique within its instantiation. GoogleTest rejects other names when
    // it registers the tests.
    const char *name;
    const char *client;
    // Passed to the client in this order. The first one picks the scenario in clients that have
    // several, and the rest are its sizes, such as the number of threads or firings.
    std::vector<std::string> args;
    // The whole expected output, including the final newline. Like the other two pointers it is
    // not owned, and GoogleTest keeps copies of the row until the tests have run, so it must point
    // to text that lives as long as the program, such as a string literal.
    const char *out;
};

// GoogleTest finds this by argument-dependent lookup when it prints a row in a failure message or
// a test listing, so it has to stay in the same namespace as RaceCase. Without it the row would be
// dumped as raw bytes, and the pointers among them can change from run to run.
std::ostream &operator<<(std::ostream &os, const RaceCase &c) {
    return os << c.name;
}

// Passed as the last argument of the suites that take RaceCase rows, in place of GoogleTest's
// default numbering. Tests then keep their names when rows are added or reordered, so filters that
// select one scenario go on working.
std::string race_name(const testing::TestParamInfo<RaceCase> &info) {
    return info.param.name;
}

// Runs one row's client and checks its exit status first, then both output streams. It has to
// return void because ASSERT_EQ leaves the function with a bare return. That return ends only this
// helper and not the calling test, so a caller that adds statements after the call must check for
// a fatal failure itself.
void expect_counts(const RaceCase &c) {
    const ClientRun run = run_client(c.client, c.args);
    // Checked before the text, since the counts of a client that died or gave up say nothing. The
    // error output is added to the message because it is the likeliest place for the cause,
    // including a ThreadSanitizer report, which by default also makes the process exit with a
    // nonzero status.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // An exact match, so a count that is off by one fails just as a missing line does. It does not
    // stop the helper, and a mismatch here is reported together with unexpected error output.
    EXPECT_EQ(run.out, c.out);
    // Golden rows spell out their diagnostics, but the order and number of messages from racing
    // threads would not be repeatable. These clients therefore have to run without printing any,
    // and a single stray diagnostic fails the row.
    EXPECT_EQ(run.err, "");
}

// Kept apart from BlobsInUse although both take RaceCase rows, because GoogleTest runs each test
// of a parameterized suite on every row instantiated for it.
class ConcurrentEvaluation : public testing::TestWithParam<RaceCase> {};

// One run of the client per row. A pass shows that the counts held under the interleavings that
// happened to occur, so a failure that comes and goes still counts as a real one.
TEST_P(ConcurrentEvaluation, KeepsItsCounts) {
    expect_counts(GetParam());
}

// Scheduling differs between runs, so the clients print exact numbers only where every
// interleaving must give the same one, and words such as "many" or "some" where the amount may
// vary. Sizes in the arguments often return in the expected text and have to be changed together:
// 5000 gives fired=5000 and runs=5000, "20" and "4" give blocked=20 and racers=4, and 300 gives
// 300 blobs let go of but 301 released. With 5000 firings, enabled=0 and repeat=0 add that the
// count ended exactly at zero and did not run past it.
INSTANTIATE_TEST_SUITE_P(
    Races, ConcurrentEvaluation,
    testing::Values(
        // Threads racing on one FIP: firings stay within each arming's repeat
        // count, every blob is released exactly once, and N racing occasions
        // fire exactly N times. Run under ThreadSanitizer in the
        // thread-sanitized build.
        RaceCase{"rearming_while_evaluating_stays_within_each_arming", "stress_client", {"rearm_race", "3"},
                 "armings=many over-limit=0 not-released-once=0 foreign=0\n"},
        RaceCase{"racing_occasions_fire_exactly_the_repeat_count", "stress_client", {"exact_count", "5000"},
                 "fired=5000 runs=5000 enabled=0 repeat=0\n"},
        // Twenty records that share the record locking of the raced FIP wait
        // inside their handlers (each armed with a repeat count, so each is
        // counted); four threads then pass a FIP armed for one firing
        // together: one fires.
        RaceCase{"repeat_one_fires_once_while_many_records_of_its_lock_are_in_handlers", "crowd_client",
                 {"crowded", "20", "4"}, "blocked=20 racers=4 fired=1 returned-1=1 enabled=0 repeat=0\n"},
        RaceCase{"handler_disarming_its_own_fip_keeps_its_blob_until_it_returns", "stress_client", {"own_disarm"},
                 "released inside the handler: 0\n"
                 "fired: 1\n"
                 "released after it returned: 1\n"
                 "released in use: 0\n"},
        // A comparator's own re-arming counts against the re-arming like
        // every other evaluation: with the re-arming's five firings taken by
        // other threads while it runs, its own evaluation is refused, and the
        // re-arming fires five times, not six.
        RaceCase{"comparators_own_rearming_fires_its_count_only", "stress_client", {"comparator_rearms", "5"},
                 "first arming fired at most once: yes\n"
                 "the re-arming fired: 5\n"
                 "the re-arming comparator's own evaluation: 0\n"
                 "after: enabled=0 repeat=0\n"},
        // 300 nested evaluations on one thread each hold a blob that another
        // thread's re-arming lets go of: each leaves its blob for later (it
        // might be a signal handler), more of them than the first slots
        // hold, and the next change releases every one exactly once.
        RaceCase{"blobs_left_for_later_are_released_by_the_next_change", "stress_client", {"late_releases", "300"},
                 "let go of while held: 300, released by their holders: 0\n"
                 "released once by the next change: 301, more than once: 0, in use: 0\n"},
        // fip_module_init replacing the action table (one row, then 64 rows,
        // and back) while four threads evaluate: no evaluation pairs one
        // table's address with another's row count or comparator.
        RaceCase{"reinitialising_a_table_never_mixes_two_tables", "reinit_client", {"race", "4", "20000"},
                 "evaluations: some fired: some mispaired: 0\n"}),
    race_name);

// A blob that arming or disarming lets go of is released only once no
// comparator or handler that received it still runs: callbacks that linger
// while the FIP is re-armed under them, up to 64 at once, and callbacks that
// return at once, so that evaluations start all the time while armings
// pass by their threads.
const char *const blobs_in_use_out = "armings=many released-in-use=0 not-released-once=0 foreign=0\n";

// The rows differ only in how long callbacks linger and how many threads evaluate. They share one
// expected text because neither may affect the outcome: no blob is released while in use, and none
// is missed or released twice.
class BlobsInUse : public testing::TestWithParam<RaceCase> {};

// The two kinds of row press on opposite moments. With a linger of 20, a blob is likely to be
// replaced while a callback still holds it. With a linger of 0, the likelier clash is an
// evaluation just picking up a blob as an arming replaces it.
TEST_P(BlobsInUse, AreNeverReleased) {
    // Reads released-in-use=0 together with not-released-once=0. The first alone would also hold
    // for code that never released anything, and the second alone would hold for code that
    // released each blob once but too early.
    expect_counts(GetParam());
}

// stress_client release_in_use LINGER EVALUATORS: LINGER yields in each
// callback, EVALUATORS threads evaluating.
INSTANTIATE_TEST_SUITE_P(
    ByCallbacks, BlobsInUse,
    testing::Values(
        RaceCase{"four_lingering", "stress_client", {"release_in_use", "20", "4"}, blobs_in_use_out},
        RaceCase{"sixty_four_lingering", "stress_client", {"release_in_use", "20", "64"}, blobs_in_use_out},
        RaceCase{"starting_while_armings_pass", "stress_client", {"release_in_use", "0", "8"}, blobs_in_use_out}),
    race_name);

// A firing counts against the arming that admitted it: a re-arming or
// disarming by another thread while a handler runs is not charged with that
// handler's firing. One still in its comparator is refused: it was judged
// under an arming that is gone, so neither its handler nor the new
// arming's runs, and the new arming's count stays whole. The blob let go
// of lives until the evaluation holding it is over, and is released by the
// next change of arming (the evaluation's thread might be in a signal
// handler, where releasing it is not safe).
class SlowCallback : public testing::TestWithParam<GoldenCase> {};

// Each row changes the arming at a fixed point, inside either the handler or the comparator, so
// unlike the races its whole account is predictable. "That evaluation" is the one caught by the
// change. Two more follow, to show what the new arming still allows: after a re-arming for one,
// the first of them fires and the second does not.
TEST_P(SlowCallback, MatchesGolden) {
    // The error text in these rows is empty, so nothing may be diagnosed even when an evaluation
    // is refused. "First blob released" stays 0 in the line printed after the evaluation has ended
    // and reaches 1 only in the closing line, which separates a release left to a later change
    // from one made by the evaluating thread.
    expect_golden(GetParam());
}

// Who makes the change matters. In the Control rows a comparator that disarms its own FIP still
// fires, and repeat goes from 2 to 1; here a disarming by another thread during the comparator
// gives 0, runs no handler and leaves repeat=3. After a re-arming for one during the handler,
// repeat=1 shows the running handler was not charged to it, since a charge would have left
// enabled=0 repeat=0. The row without blobs re-arms with the same handler and no blob on either
// side, so a changed arming has to be noticed even when action and data look the same.
INSTANTIATE_TEST_SUITE_P(
    ChangedByAnotherThread, SlowCallback,
    testing::Values(
        GoldenCase{"rearmed_for_one_during_the_handler", "stress_client", {"slow_callback", "rearm", "handler"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 1, handler slow got the first blob\n"
                   "after it: enabled=1 repeat=1, first blob released: 0\n"
                   "next evaluation: 1, handler slow got the second blob\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 1, second 1, in use 0\n",
                   ""},
        GoldenCase{"disarmed_during_the_handler", "stress_client", {"slow_callback", "disarm", "handler"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 1, handler slow got the first blob\n"
                   "after it: enabled=0 repeat=3, first blob released: 0\n"
                   "next evaluation: 0, no handler ran\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 1, second 0, in use 0\n",
                   ""},
        GoldenCase{"rearmed_for_one_during_the_comparator", "stress_client", {"slow_callback", "rearm", "comparator"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 0, no handler ran\n"
                   "after it: enabled=1 repeat=1, first blob released: 0\n"
                   "next evaluation: 1, handler slow got the second blob\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 1, second 1, in use 0\n",
                   ""},
        GoldenCase{"rearmed_with_another_action_during_the_comparator", "stress_client",
                   {"slow_callback", "rearm_other", "comparator"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 0, no handler ran\n"
                   "after it: enabled=1 repeat=1, first blob released: 0\n"
                   "next evaluation: 1, handler other got the second blob\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 1, second 1, in use 0\n",
                   ""},
        GoldenCase{"rearmed_alike_without_blobs_during_the_comparator", "stress_client",
                   {"slow_callback", "rearm_bare", "comparator"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 0, no handler ran\n"
                   "after it: enabled=1 repeat=1, first blob released: 0\n"
                   "next evaluation: 1, handler slow got no blob\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 0, second 0, in use 0\n",
                   ""},
        GoldenCase{"disarmed_during_the_comparator", "stress_client", {"slow_callback", "disarm", "comparator"},
                   "first blob released while its callback runs: 0\n"
                   "that evaluation: 0, no handler ran\n"
                   "after it: enabled=0 repeat=3, first blob released: 0\n"
                   "next evaluation: 0, no handler ran\n"
                   "and the one after: 0, no handler ran\n"
                   "released: first 1, second 0, in use 0\n",
                   ""}),
    case_name);

// Nested deeper than any fixed table of a thread's evaluations: at 13 levels
// a FIP evaluated again inside its own handler, and a FIP whose comparator
// disarms it, fire as they do at the top.
TEST(NestedEvaluation, EveryLevelSeesThePlainOrder) {
    // The "12" sets how many levels are nested. It has to agree with the loop bound below and with
    // the "depth 13" lines, which are one level deeper than that.
    const ClientRun run = run_client("nesting_client", {"deep", "12"});
    // Stops before the comparison, because a run that broke off while nested would differ in
    // nearly every line and hide the cause given in the error output.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The innermost results come first, since they are printed while all the outer evaluations are
    // still open. Three adjacent literals join into one string here, so each line needs its own
    // newline.
    std::string expected =
        "again, nested in its own handler: 1\n"
        "again, at depth 13: 1\n"
        "self-disarming, at depth 13: 1\n";
    // Counts down because the levels finish from the inside out: level 12 returns first and level
    // 1 last. Each must end with 1, so an outer evaluation has to fire normally after everything
    // nested in it has already fired.
    for (int level = 12; level >= 1; --level) {
        expected += "level " + std::to_string(level) + ": 1\n";
    }
    // The last line comes after every level has returned and requires that nothing is left armed,
    // so each level's firing was counted even though others ran inside it.
    expected += "armed after: 0\n";
    // Compared as one string, so a level that is missing, repeated or out of order fails as well
    // as one with a wrong result.
    EXPECT_EQ(run.out, expected);
    // Deep nesting must not bring out a diagnostic either, even if all the results are right.
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace murn::test
