// SPDX-License-Identifier: MIT
// The command interpreter: each case runs commands through murn_ctl_exec in
// a client process and compares the replies, the records they leave (read
// directly and through the reports), the tracked-memory blocks alive at the
// end and the debug log.
#include <gtest/gtest.h>

#include <string>

#include "support/golden.hpp"

namespace murn::test {
namespace {

// The state lines the client prints last, for a module nobody armed.
const std::string untouched =
    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 2: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 0 live, 0 bad frees\n";

// The part of the "show alpha" reply that stays the same in these cases: the action table and FIP
// 1, the dummy entry, which has no Name line. It ends right after FIP 1's repeat count, so it fits
// only while FIP 1 has not been armed; a case that arms FIP 1 and then shows the module needs
// another head. The action ids 1, 2 and 5 have a gap, so the total of 3 is a count of rows and not
// the highest id.
const std::string alpha_report_head =
    "Total number of Actions for alpha: 3\n"
    "\tAction ID: 1 -> fail\n"
    "\tAction ID: 2 -> short \"write\"\n"
    "\tAction ID: 5 -> no handler\n"
    "Total number of Fault injection points for alpha: 3\n"
    "\tFIP ID: 1\n\t\tDescription: __dummy_entry_\"alpha\"\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n";

// Completes the report by putting each state block behind its FIP's name and description. Nothing
// is inserted between the pieces, so a block must bring its own two leading tabs on each line and
// its final newline. After "repeat=2" and one firing, for example, fip2_state reads enabled yes,
// action 1, repeat count 1, while fip3_state is still disarmed_fixed.
std::string alpha_report(const std::string &fip2_state, const std::string &fip3_state) {
    // Runs during the initialisation of the strings below, since reports_out and others call it at
    // namespace scope. Such objects are initialised in the order of their definitions within a
    // source file, so alpha_report_head and the disarmed blocks must stay above their first use;
    // moved below it, they would be read before they are constructed.
    return alpha_report_head + "\tFIP ID: 2\n\t\tName: free_point\n\t\tDescription: a point with a free action\n" +
           fip2_state + "\tFIP ID: 3\n\t\tName: fixed_point\n\t\tDescription: a point bound to action 2\n" + fip3_state;
}

// State of FIP 2 before its first arming. Action 0 holds only until then: a disarmed FIP keeps the
// action it was last armed with, as the state line "enabled=0 action=1" after a disable shows, so
// this block does not describe a FIP that was armed and then disarmed.
const std::string disarmed_free = "\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n";
// FIP 3 reports action 2 even when it was never armed, because its declaration binds it. The same
// number therefore appears in its state lines in every case here, armed or not.
const std::string disarmed_fixed = "\t\tEnabled: no\n\t\tAction ID: 2\n\t\tRepeat Count: 0\n";

// Compared byte for byte as the reply to "help", column padding included, so a change to the
// command's text has to be repeated here. The refusal of "bogus=1" below spells out the option
// names a second time, in another form; a new option of enable touches both.
const std::string help_reply =
    "commands:\n"
    "  modules                                        list the process's modules\n"
    "  show M                                         report of module M\n"
    "  enable M ID [repeat=N] [action=A] [OPTION...] [data=TEXT]\n"
    "                                                 arm FIP ID of module M\n"
    "  disable M ID                                   disarm FIP ID of module M\n"
    "  wakeup M ID                                    release the threads paused at FIP ID\n"
    "  stats M                                        each FIP's state and counters\n"
    "  wait M ID [hits=N] [fired=N] [timeout=MS]      until a counter of FIP ID reaches N\n"
    "  apply FILE                                     the enable, disable, wait and wakeup lines of\n"
    "                                                 FILE, all checked first, none if one is wrong\n"
    "  handler M                                      whether module M has a user-input handler\n"
    "  images                                         loaded objects with modules; which one is walked\n"
    "  help                                           this text\n"
    "ID is a FIP's id or the name its FIP_DECLARE gives it (a word of digits is an id).\n"
    "repeat=0, the default, fires until disabled; action= is needed once for a FIP\n"
    "with a free action; data=TEXT comes last and takes the rest of the line.\n"
    "scope=session (control socket only): disarmed when the connection closes.\n"
    "For modules initialised through murn_ctl_module_init:\n"
    "  action=fail|errno|sleep|pause|abort|log|short|eintr, or a client action by id or name\n"
    "  filters  arg1=V .. arg4=V  tid=T  pid=P  caller=OBJECT   only occasions that match\n"
    "  triggers skip=N  every=N  prob=P  seed=S     in this order, after the client's comparator\n"
    "  errno=NAME|N with action=errno, ms=N with action=sleep, timeout=MS with action=pause,\n"
    "  bytes=N with action=short\n"
    "  wait counts from the FIP's last arming: fired=1 and timeout=10000 by default.\n";

// Each command is echoed after "> ", followed by its status in brackets and then its reply, and
// the client's state lines close the output. Both of gamma's FIPs show id 0, since ids are handed
// out when a module is initialised and gamma is only declared. Ending with the untouched state
// shows that none of these queries arms a FIP or leaves a tracked block behind.
const std::string reports_out = cat({
    "> help\n[0]\n", help_reply,
    "> modules\n[0]\n",
    "\tModule name: alpha\n\tModule name: beta\n\tModule name: gamma\n\tModule name: delta\n"
    "Total number of modules containing FIP: 4\n",
    "> show alpha\n[0]\n", alpha_report(disarmed_free, disarmed_fixed),
    // a module that is declared only still has its report
    "> show gamma\n[0]\n",
    "Total number of Actions for gamma: 0\n"
    "Total number of Fault injection points for gamma: 2\n"
    "\tFIP ID: 0\n\t\tDescription: __dummy_entry_\"gamma\"\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 0\n\t\tName: point\n\t\tDescription: gamma's point\n\t\tEnabled: no\n\t\tAction ID: 0\n"
    "\t\tRepeat Count: 0\n",
    "> handler alpha\n[0]\nmodule alpha has a user-input handler\n",
    "> handler beta\n[0]\nmodule beta has no user-input handler\n",
    untouched,
});

// Arming hands the text to the FIP, which passes it to the comparator; the
// countdown keeps the blob, and disable releases it.
const std::string arm_fire_disarm_out = cat({
    "> enable alpha 2 action=1 repeat=2 data=hello world\n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 1 \"fail\", repeat 2, data 12 bytes\n",
    "! fire alpha 2\n  comparator: alpha FIP 2 data=hello world\n  handler: action 1 on FIP 2\n  result: 1\n",
    "> show alpha\n[0]\n",
    alpha_report("\t\tEnabled: yes\n\t\tAction ID: 1\n\t\tRepeat Count: 1\n", disarmed_fixed),
    "! fire alpha 2\n  comparator: alpha FIP 2 data=hello world\n  handler: action 1 on FIP 2\n  result: 1\n",
    "! fire alpha 2\n  result: 0\n",
    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 2: enabled=0 action=1 repeat=0 data=hello world\n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 1 live, 0 bad frees\n",
    "> disable alpha 2\n[0]\ndisarmed alpha FIP 2 (a point with a free action), which was not armed\n",
    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 2: enabled=0 action=1 repeat=0 data=(none)\n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 0 live, 0 bad frees\n",
});

// The entries follow one another with no separator. Three firings leave only two evaluation
// entries: the repeat count goes from 2 to 1 to 0, the second firing disarms the FIP, and the
// third finds it disarmed, returns 0 and logs nothing. The disable is logged even though the FIP
// was no longer armed, and the data text itself does not appear, only "with data".
const char *const arm_fire_disarm_log =
    "<murn_ctl> armed alpha FIP 2: action 1, repeat 2, with data"
    "<libmurn> fip_action: FIP ID 2 (a point with a free action) is being evaluated for trigger"
    "<libmurn> fip_action: FIP ID 2 (a point with a free action) is being evaluated for trigger"
    "<murn_ctl> disarmed alpha FIP 2";

// Re-arming keeps a free FIP's action unless given again and releases the
// blob it replaces; data= takes the rest of the line, blanks included.
const std::string rearm_out = cat({
    "> enable alpha 2 action=5 data=one\n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 5 \"no handler\", no repeat limit, data 4 bytes\n",
    "> enable alpha 2 repeat=3 data=  two  words \n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 5 \"no handler\", repeat 3, data 14 bytes\n",
    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 2: enabled=1 action=5 repeat=3 data=  two  words \n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 1 live, 0 bad frees\n",
    "> enable alpha 2\tdata=\n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 5 \"no handler\", no repeat limit, data 1 byte\n",
    "> enable alpha 2 repeat=-2147483648\n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 5 \"no handler\", repeat -2147483648\n",
    "> enable alpha 2 action=1 repeat=2147483647\n[0]\n"
    "armed alpha FIP 2 (a point with a free action): action 1 \"fail\", repeat 2147483647\n",
    "> disable alpha 2\n[0]\ndisarmed alpha FIP 2 (a point with a free action)\n",
    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 2: enabled=0 action=1 repeat=2147483647 data=(none)\n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 0 live, 0 bad frees\n",
});

// A FIP bound to its action at declaration is armed with it; naming it is
// fine, naming another is refused. The dummy FIP has a free action too.
const std::string fixed_out = cat({
    "> enable alpha 3\n[0]\n"
    "armed alpha FIP 3 (a point bound to action 2): action 2 \"short \"write\"\" (fixed), no repeat limit\n",
    "> enable alpha 3 action=2 repeat=1\n[0]\n"
    "armed alpha FIP 3 (a point bound to action 2): action 2 \"short \"write\"\" (fixed), repeat 1\n",
    "> enable alpha 3 action=1\n[1]\nerror: FIP 3 of module alpha has the fixed action 2\n",
    "! fire alpha 3\n  comparator: alpha FIP 3 data=(none)\n  handler: action 2 on FIP 3\n  result: 1\n",
    "> enable alpha 1 action=1\n[0]\n"
    "armed alpha FIP 1 (__dummy_entry_\"alpha\"): action 1 \"fail\", no repeat limit\n",
    // without a comparator every occasion is accepted: the module is ready
    "> enable beta 2 action=2\n[0]\n"
    "armed beta FIP 2 (beta's point): action 2 \"short \"write\"\", no repeat limit\n",
    "alpha 1: enabled=1 action=1 repeat=0 data=(none)\n"
    "alpha 2: enabled=0 action=0 repeat=0 data=(none)\n"
    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
    "tracked blocks: 0 live, 0 bad frees\n",
});

// Every refusal names its problem in one line and changes nothing: no record
// armed, no block left alive, nothing in the library's log.
struct Refusal {
    // Handed to the client as written, with control bytes spelled as escapes such as \x01. The
    // interpreter sees one byte for each escape, which is why "show alpha\x01" is refused at
    // column 11: ten characters come before it. The echo in the output keeps the spelled form.
    const char *command;
    // The error line without its newline, which the test adds. The status is not stored, because
    // each of these commands must return 1.
    const char *reply;
};

// All rows run in one process, one after the other, so a row that armed something would show up in
// the state printed at the end. A number is checked for its form first, then for the 32-bit range,
// then against the module's ids: "2x" is malformed, 2147483648 is outside the range, and
// 2147483647 parses but is not in 1..3. The id 4294967298 is 2^32 + 2 and would pass for FIP 2 if
// it were cut to 32 bits. "enable alpha data=2" is a usage error because data= takes the rest of
// the line, leaving no id.
const Refusal refusals[] = {
    {"enable nosuch 1 action=1", "error: unknown module 'nosuch'"},
    {"enable alpha 0 action=1", "error: FIP id 0 out of range 1..3 of module alpha"},
    {"enable alpha 4 action=1 data=x", "error: FIP id 4 out of range 1..3 of module alpha"},
    {"enable alpha -1 action=1", "error: FIP id -1 out of range 1..3 of module alpha"},
    {"enable alpha 2x action=1", "error: malformed number '2x' for the FIP id"},
    {"enable alpha +2 action=1", "error: malformed number '+2' for the FIP id"},
    {"enable alpha 0x2 action=1", "error: malformed number '0x2' for the FIP id"},
    {"enable alpha - action=1", "error: malformed number '-' for the FIP id"},
    {"enable alpha 2 repeat=3x action=1", "error: malformed number '3x' for repeat="},
    {"enable alpha 2 repeat= action=1", "error: malformed number '' for repeat="},
    {"enable alpha 2 action=1.0", "error: malformed number '1.0' for action="},
    {"enable alpha 2 repeat=2147483648 action=1",
     "error: number '2147483648' for repeat= is outside the signed 32-bit range"},
    {"enable alpha 2 repeat=-2147483649 action=1",
     "error: number '-2147483649' for repeat= is outside the signed 32-bit range"},
    {"enable alpha 99999999999999999999 action=1",
     "error: number '99999999999999999999' for the FIP id is outside the signed 32-bit range"},
    // Number edges: the signed 32-bit bounds, leading zeros and "-0" are
    // numbers; a second sign, a sign after the digits and junk after an
    // overflowing value are malformed.
    {"enable alpha -2147483648 action=1", "error: FIP id -2147483648 out of range 1..3 of module alpha"},
    {"enable alpha 2147483647 action=1", "error: FIP id 2147483647 out of range 1..3 of module alpha"},
    {"enable alpha -0 action=1", "error: FIP id 0 out of range 1..3 of module alpha"},
    {"enable alpha 0004 action=1", "error: FIP id 4 out of range 1..3 of module alpha"},
    {"enable alpha 4294967298 action=1",
     "error: number '4294967298' for the FIP id is outside the signed 32-bit range"},
    {"enable alpha 2 repeat=-00000000002147483649 action=1",
     "error: number '-00000000002147483649' for repeat= is outside the signed 32-bit range"},
    {"enable alpha 2 repeat=2147483648x action=1", "error: malformed number '2147483648x' for repeat="},
    {"enable alpha 2 repeat=--1 action=1", "error: malformed number '--1' for repeat="},
    {"enable alpha 2 repeat=-+1 action=1", "error: malformed number '-+1' for repeat="},
    {"enable alpha 2 repeat=1- action=1", "error: malformed number '1-' for repeat="},
    {"enable alpha 2 repeat=x1 action=1", "error: malformed number 'x1' for repeat="},
    {"enable alpha 2 action=-", "error: malformed number '-' for action="},
    {"enable alpha 2 action=1 action=1", "error: action= given twice"},
    {"enable alpha 2 repeat=1 repeat=1 action=1", "error: repeat= given twice"},
    {"enable alpha 2 bogus=1", "error: unknown option 'bogus=1' (enable takes repeat=, action=, scope=, skip=, every=, prob=, seed=, arg1= to arg4=, "
     "tid=, pid=, caller=, errno=, ms=, timeout=, bytes=, data=)"},
    {"enable alpha 2", "error: FIP 2 of module alpha has a free action: give action=A"},
    {"enable alpha 2 action=9 data=x", "error: module alpha has no action 9"},
    {"enable gamma 2 action=1", "error: module gamma is not initialised (its FIPs are not numbered)"},
    {"disable gamma 2", "error: module gamma is not initialised (its FIPs are not numbered)"},
    {"enable delta 2 action=1", "error: module delta is not initialised (no action table)"},
    {"disable nosuch 2", "error: unknown module 'nosuch'"},
    {"disable alpha 7", "error: FIP id 7 out of range 1..3 of module alpha"},
    {"disable alpha", "error: usage: disable M ID"},
    {"disable alpha 2 3", "error: usage: disable M ID"},
    {"enable", "error: usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]"},
    {"enable alpha", "error: usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]"},
    {"enable alpha data=2", "error: usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]"},
    {"show", "error: usage: show M"},
    {"show alpha beta", "error: usage: show M"},
    {"show nosuch", "error: unknown module 'nosuch'"},
    {"show ALPHA", "error: unknown module 'ALPHA'"},
    {"handler", "error: usage: handler M"},
    {"handler nosuch", "error: unknown module 'nosuch'"},
    {"modules all", "error: usage: modules"},
    {"help me", "error: usage: help"},
    {"frobnicate alpha", "error: unknown command 'frobnicate' (try help)"},
    {"Show alpha", "error: unknown command 'Show' (try help)"},
    {"show alpha\\x01", "error: control byte \\x01 at column 11"},
    {"show alpha\\nshow beta", "error: control byte \\x0a at column 11"},
    {"\\x1b[2Jshow alpha", "error: control byte \\x1b at column 1"},
    {"enable alpha 2 action=1 data=a\\x7f", "error: control byte \\x7f at column 31"},
    {"\\xff\\xfe", "error: unknown command '\\xff\\xfe' (try help)"},
};

TEST(ConsoleCommands, RefusalsNameTheProblemAndChangeNothing) {
    std::vector<std::string> args = {"exec"};
    std::string expected;
    // Adds a command and its expected output together, so the two lists cannot get out of step.
    // The client prints in the order of its arguments, so the order of these calls is also the
    // order of the expected text.
    const auto refused = [&](const std::string &command, const std::string &reply) {
        args.push_back(command);
        expected += "> " + command + "\n[1]\n" + reply + "\n";
    };
    for (const Refusal &r : refusals) {
        refused(r.command, r.reply);
    }
    // Names longer than a module name can be never match, and echoes stay short.
    refused("show " + std::string(64, 'a'), "error: unknown module '" + std::string(64, 'a') + "'");
    // The echo is cut at 64 characters: a name of 64 is shown whole, while one of 65 shows its
    // first 64 and then "...".
    refused("show " + std::string(65, 'a'), "error: unknown module '" + std::string(64, 'a') + "...'");
    // The whole line is 7 + 4000 + 2 = 4009 bytes, under the limit of 4096, so it is the module
    // name that gets refused and not the line's length. A name about a hundred bytes longer would
    // test the other error instead.
    refused("enable " + std::string(4000, 'b') + " 2", "error: unknown module '" + std::string(64, 'b') + "...'");
    const ClientRun run = run_client("console_client", args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // One comparison covers all refusals and the state after the last of them, including zero live
    // blocks, so data given with a refused command, as in "action=9 data=x", must not stay
    // allocated.
    EXPECT_EQ(run.out, expected + untouched);
    // Has to be an ASSERT: it leaves the test when there is no log, and dereferencing an empty
    // optional on the next line would be undefined.
    ASSERT_TRUE(run.log.has_value());
    EXPECT_EQ(*run.log, "");  // the console's checks leave the library nothing to complain of
}

// A blank line succeeds with an empty reply, and blanks around the words are skipped. One line
// break at the end, \n or \r\n, is dropped, but a lone \r counts as a control byte, at column 14
// after the 13 characters of "handler alpha". A \n in the middle of a line is refused too, as the
// table above has it.
const std::string blank_out = cat({
    "> \n[0]\n",
    "> \t   \n[0]\n",
    "> \t show \t alpha \n[0]\n", alpha_report(disarmed_free, disarmed_fixed),
    "> handler alpha\\r\\n\n[0]\nmodule alpha has a user-input handler\n",
    "> handler alpha\\n\n[0]\nmodule alpha has a user-input handler\n",
    "> handler alpha\\r\n[1]\nerror: control byte \\x0d at column 14\n",
    untouched,
});

// Armed without the built-ins' options, modules initialised through
// murn_ctl_module_init answer every command, run the client's comparator and
// handlers and leave the log exactly as fip_module_init's do.
TEST(ConsoleCommands, ModulesOfMurnCtlModuleInitBehaveAsBefore) {
    // Arguments that start with "!" are directions to the client itself, to fire a FIP or print
    // the state; the others go to the interpreter. Each session needs at least one firing that
    // reaches a handler, or the last check of the loop fails. In the second, action 5 has no
    // handler, so the FIP is armed over with "fail" before it is fired.
    const std::vector<std::string> sessions[] = {
        {"enable alpha 2 action=1 repeat=2 data=hello world", "!fire 2", "!fire 2", "!fire 2", "!state",
         "disable alpha 2"},
        {"enable alpha 2 action=5 data=one", "enable alpha 2 repeat=3 data=  two  words ", "!state",
         "enable alpha 2 action=fail repeat=1", "!fire 2", "enable alpha 2 action=2", "disable alpha 2"},
        {"enable alpha 3", "enable alpha 3 action=2 repeat=1", "enable alpha 3 action=1", "!fire 3",
         "enable alpha 1 action=1", "enable beta 2 action=2", "handler alpha", "handler beta"},
    };
    for (const std::vector<std::string> &session : sessions) {
        SCOPED_TRACE(session.front());
        // The two runs differ in this first argument alone, and each gets a process of its own, so
        // neither sees what the other armed.
        std::vector<std::string> plain = {"exec"}, console = {"exec_ctl"};
        plain.insert(plain.end(), session.begin(), session.end());
        console.insert(console.end(), session.begin(), session.end());
        const ClientRun a = run_client("console_client", plain);
        const ClientRun b = run_client("console_client", console);
        ASSERT_EQ(a.exit_code, 0) << a.err;
        ASSERT_EQ(b.exit_code, 0) << b.err;
        // The runs are compared with each other and not with a fixed text; the golden cases below
        // pin down what "exec" prints for much the same commands.
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.log, a.log);
        // Keeps the comparison from passing on two outputs that agree merely because no handler
        // ran in either.
        EXPECT_NE(a.out.find("handler: action"), std::string::npos) << a.out;
    }
}

// Adds nothing to the base class. The plain tests above form the suite ConsoleCommands, while the
// parameterised ones are registered as Cases/ConsoleCommands, so the two uses of the name do not
// mix fixtures within one suite.
class ConsoleCommands : public testing::TestWithParam<GoldenCase> {};

TEST_P(ConsoleCommands, MatchesGolden) {
    expect_golden(GetParam());
}

// Each case gives its name, the client, the client's arguments, the expected output and the
// expected log; an empty log means that no command armed, disarmed or evaluated a FIP. Data sizes
// in the replies count one byte beyond the text: "hello world" gives 12, "  two  words " gives 14,
// and an empty data= still gives 1. In fixed_action_kept the refused action=1 leaves no log entry
// and the arming with repeat=1 stands, so the firing after it uses that arming up and FIP 3 ends
// disarmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleCommands,
    testing::Values(
        GoldenCase{"reports_and_queries", "console_client",
                   {"exec", "help", "modules", "show alpha", "show gamma", "handler alpha", "handler beta"},
                   reports_out.c_str(), ""},
        GoldenCase{"arm_fire_count_down_disarm", "console_client",
                   {"exec", "enable alpha 2 action=1 repeat=2 data=hello world", "!fire 2", "show alpha", "!fire 2",
                    "!fire 2", "!state", "disable alpha 2"},
                   arm_fire_disarm_out.c_str(), arm_fire_disarm_log},
        GoldenCase{"rearm_keeps_action_replaces_data", "console_client",
                   {"exec", "enable alpha 2 action=5 data=one", "enable alpha 2 repeat=3 data=  two  words ",
                    "!state", "enable alpha 2\tdata=", "enable alpha 2 repeat=-2147483648",
                    "enable alpha 2 action=1 repeat=2147483647", "disable alpha 2"},
                   rearm_out.c_str(),
                   "<murn_ctl> armed alpha FIP 2: action 5, repeat 0, with data"
                   "<murn_ctl> armed alpha FIP 2: action 5, repeat 3, with data"
                   "<murn_ctl> armed alpha FIP 2: action 5, repeat 0, with data"
                   "<murn_ctl> armed alpha FIP 2: action 5, repeat -2147483648"
                   "<murn_ctl> armed alpha FIP 2: action 1, repeat 2147483647"
                   "<murn_ctl> disarmed alpha FIP 2"},
        GoldenCase{"fixed_action_kept", "console_client",
                   {"exec", "enable alpha 3", "enable alpha 3 action=2 repeat=1", "enable alpha 3 action=1",
                    "!fire 3", "enable alpha 1 action=1", "enable beta 2 action=2"},
                   fixed_out.c_str(),
                   "<murn_ctl> armed alpha FIP 3: action 2, repeat 0"
                   "<murn_ctl> armed alpha FIP 3: action 2, repeat 1"
                   "<libmurn> fip_action: FIP ID 3 (a point bound to action 2) is being evaluated for trigger"
                   "<murn_ctl> armed alpha FIP 1: action 1, repeat 0"
                   "<murn_ctl> armed beta FIP 2: action 2, repeat 0"},
        GoldenCase{"blank_lines_and_line_breaks", "console_client",
                   {"exec", "", "\t   ", "\t show \t alpha ", "handler alpha\\r\\n", "handler alpha\\n",
                    "handler alpha\\r"},
                   blank_out.c_str(), ""},
        GoldenCase{"line_of_4096_bytes_runs", "console_client", {"long_line", "4096", "modules"},
                   "[0] \tModule name: alpha\n", ""},
        GoldenCase{"line_of_4097_bytes_refused", "console_client", {"long_line", "4097", "modules"},
                   "[1] error: line longer than 4096 bytes\n", ""},
        GoldenCase{"api_edges", "console_client", {"api_edges", "/dev/null"},
                   "exec NULL line: 1 error: no command line\nexec NULL reply: 1\npath while not serving: 2\n"
                   "stop while not serving: done\nserve empty path: 1\nserve overlong path: 1\n"
                   "serve existing path: 1\nserve missing directory: 1\n",
                   ""}),
    case_name);

}  // namespace
}  // namespace murn::test
