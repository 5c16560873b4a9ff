// SPDX-License-Identifier: MIT
// The built-in triggers, actions and counters driven through the console's
// commands, as an operator drives them: commands_client initialises module
// cb through murn_ctl_module_init (plain through fip_module_init) and runs
// the commands through murn_ctl_exec or serves them on its control socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "console/server/served_commands.hpp"
#include "support/client_process.hpp"
#include "support/golden.hpp"

namespace murn::test {
namespace {

// What follows `after` in the text, up to the end of its line.
std::string line_after(const std::string &text, const std::string &after) {
    // A missing marker gives back a text that names it, so the caller's comparison fails with the
    // marker in view instead of an exception. Only the first occurrence counts, which is why
    // callers pick markers that occur early or just once.
    const std::size_t at = text.find(after);
    if (at == std::string::npos) {
        return "(no '" + after + "')";
    }
    const std::size_t start = at + after.size();
    // On a last line without a newline find() gives npos; the count is then larger than what is
    // left, and substr() stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// The console's own lines of a log ("<murn_ctl> ..."), one after another.
std::string console_lines(const std::optional<std::string> &log) {
    std::string lines;
    const std::string tag = "<murn_ctl> ";
    // An absent log gives npos at the start, so the loop is skipped and the result is empty, the
    // same as for a log without console lines.
    for (std::size_t at = log ? log->find(tag) : std::string::npos; at != std::string::npos;) {
        // An entry runs up to the next '<', whoever wrote that one, and is added without any
        // separator. Expected texts therefore join entries directly, and an entry with a '<' in
        // its own text would be cut there.
        const std::size_t next = log->find('<', at + 1);
        lines += log->substr(at, next == std::string::npos ? std::string::npos : next - at);
        // The search resumes at the '<' just found, not behind it, so a console entry that
        // directly follows another is not skipped.
        at = next == std::string::npos ? next : log->find(tag, next);
    }
    return lines;
}

// Occasion i of N carries the arguments (i, i % 3, 0, 0); the client's own
// comparator rejects those whose i is a multiple of reject (0: none). Each
// case lists the occasions that fire and FIP 2's stats line after them.
struct TriggerCase {
    // Becomes part of the GoogleTest name through trigger_case_name(), so it has to be unique in
    // the table and made of letters, digits and underscores.
    const char *name;
    // Appended as it stands, so a non-empty value starts with a space.
    const char *options;  // after "enable cb 2 action=fail"
    int reject;
    int occasions;
    // The exact rest of the "fired:" line: a space before each occasion number, and empty when
    // nothing fires.
    const char *fired;
    // Without the final " paused=0", which the test adds for every case, since action=fail holds
    // no thread.
    const char *stats;
};

// GoogleTest prints a failing parameter through this operator, so a report shows the case's name
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const TriggerCase &c) {
    return os << c.name;
}

// The order of evaluation shows in the combined cases. With skip=2 every=3, occasions 0 and 1 are
// dropped and each third of the rest fires: 4, 7, 10. With arg2=1 skip=1, the filter leaves 1, 4,
// 7, 10 and the skip takes the 1. With reject 2 every=2, the comparator leaves the odd ones and
// each second of them fires: 3, 7, 11. Hits still count all 12, rejected ones included. With
// every=3 repeat=2, the second run at occasion 5 disarms, so hits stays at 6.
const TriggerCase trigger_cases[] = {
    {"no_options", "", 0, 12, " 0 1 2 3 4 5 6 7 8 9 10 11", "armed hits=12 fired=12"},
    {"skip", " skip=4", 0, 12, " 4 5 6 7 8 9 10 11", "armed hits=12 fired=8"},
    {"skip_all", " skip=12", 0, 12, "", "armed hits=12 fired=0"},
    {"every", " every=3", 0, 12, " 2 5 8 11", "armed hits=12 fired=4"},
    {"skip_then_every", " every=3 skip=2", 0, 12, " 4 7 10", "armed hits=12 fired=3"},
    {"filter", " arg2=1", 0, 12, " 1 4 7 10", "armed hits=12 fired=4"},
    {"filter_before_skip", " skip=1 arg2=1", 0, 12, " 4 7 10", "armed hits=12 fired=3"},
    {"filter_hex", " arg1=0xa", 0, 12, " 10", "armed hits=12 fired=1"},
    {"filters_disagree", " arg1=5 arg2=0", 0, 12, "", "armed hits=12 fired=0"},
    {"filter_unused_argument", " arg4=1", 0, 12, "", "armed hits=12 fired=0"},
    {"comparator_before_every", " every=2", 2, 12, " 3 7 11", "armed hits=12 fired=3"},
    {"comparator_before_skip", " skip=2", 3, 12, " 4 5 7 8 10 11", "armed hits=12 fired=6"},
    {"filter_before_comparator", " arg2=0", 2, 12, " 3 9", "armed hits=12 fired=2"},
    {"tid_self", " tid={tid}", 0, 4, " 0 1 2 3", "armed hits=4 fired=4"},
    {"tid_other", " tid=1", 0, 4, "", "armed hits=4 fired=0"},
    {"pid_self", " pid={pid}", 0, 4, " 0 1 2 3", "armed hits=4 fired=4"},
    {"pid_other", " pid=1", 0, 4, "", "armed hits=4 fired=0"},
    // libmurn.so's repeat count counts the runs; the arming ends with them
    {"repeat_counts_runs", " every=3 repeat=2", 0, 12, " 2 5", "disarmed hits=6 fired=2"},
    {"prob_after_skip_and_every", " prob=50 seed=99 skip=5 every=2", 0, 60,
     " 6 8 12 22 24 30 32 36 42 44 50 54 56", "armed hits=60 fired=13"},
    {"prob_full", " prob=100", 0, 5, " 0 1 2 3 4", "armed hits=5 fired=5"},
    // "!fires" evaluates in fires(), which client_step() calls
    {"site_of_the_caller", " site=fires", 0, 4, " 0 1 2 3", "armed hits=4 fired=4"},
    {"site_two_frames_out", " site=client_step", 0, 4, " 0 1 2 3", "armed hits=4 fired=4"},
    {"site_of_another_function", " site=fire_once", 0, 4, "", "armed hits=4 fired=0"},
    {"site_no_object_has", " site=no_such_function", 0, 4, "", "armed hits=4 fired=0"},
    {"site_and_an_argument", " site=fires arg2=1", 0, 12, " 1 4 7 10", "armed hits=12 fired=4"},
    {"site_before_skip", " skip=1 site=fires", 0, 4, " 1 2 3", "armed hits=4 fired=3"},
};

// Each row is a test with its own exec_commands() call, so counters and arming start afresh and no
// row depends on another.
class TriggersThroughEnable : public testing::TestWithParam<TriggerCase> {};

TEST_P(TriggersThroughEnable, FireAtExactlyTheseOccasions) {
    const TriggerCase &c = GetParam();
    // The comparator's divisor is set before arming, so it holds from occasion 0 on. The stats
    // come last, when every occasion has been counted.
    const ClientRun run = exec_commands({"!reject " + std::to_string(c.reject), std::string("enable cb 2 action=fail") + c.options,
                                "!fires " + std::to_string(c.occasions) + " 2", "stats cb"});
    EXPECT_EQ(line_after(run.out, "fired:"), c.fired) << run.out;
    // The leading newline ties the match to the start of a line, where the stats entry stands.
    EXPECT_EQ(line_after(run.out, "\nFIP 2 point "), std::string(c.stats) + " paused=0") << run.out;
}

std::string trigger_case_name(const testing::TestParamInfo<TriggerCase> &param) {
    // Without a name generator GoogleTest would number the cases; with it a single row can be
    // picked by name in a filter.
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Console, TriggersThroughEnable, testing::ValuesIn(trigger_cases), trigger_case_name);

// The seed in use is echoed in the reply and the log; arming again with it
// fires at the same occasions. A given seed fires where the engine's pinned
// sequence says, within 2 percentage points of P over 10,000 occasions.
TEST(SeededProbabilityThroughEnable, EchoedSeedReproducesTheOccasions) {
    // No seed= is given here, so the console has to choose one, and its reply is the one place
    // where this test can learn it.
    const ClientRun drawn = exec_commands({"enable cb 2 action=fail prob=30", "!fires 300 2"});
    const std::string reply = line_after(drawn.out, "armed cb FIP 2 (a free point): ");
    // The match keeps iterators into reply, so reply has to be a named string that outlives m.
    std::smatch m;
    // regex_match needs the whole reply to fit, so extra text after the seed fails too. It is an
    // ASSERT because m[1] is used next and means nothing without a match.
    ASSERT_TRUE(std::regex_match(reply, m, std::regex("action 4 \"fail\", no repeat limit, triggers: prob=30% seed=([0-9]+)")))
        << reply;
    const std::string seed = m[1];
    EXPECT_EQ(console_lines(drawn.log), "<murn_ctl> armed cb FIP 2: action 4, repeat 0, triggers: prob=30% seed=" + seed);
    const ClientRun again = exec_commands({"enable cb 2 action=fail prob=30 seed=" + seed, "!fires 300 2"});
    EXPECT_EQ(line_after(again.out, "fired:"), line_after(drawn.out, "fired:"));
    // Rules out that the two runs agree just because neither fired. At 30 percent, 300 occasions
    // without a single run are practically impossible.
    EXPECT_NE(line_after(again.out, "fired:"), "");
}

// This pins the sequence itself, not just its repeatability: a change to the generator, or to how
// often it is drawn from, moves the occasions and fails here, even if two runs still agree with
// each other.
TEST(SeededProbabilityThroughEnable, GivenSeedFiresAtThePinnedOccasions) {
    const ClientRun run = exec_commands({"enable cb 2 action=fail seed=42 prob=12.5", "!fires 10000 2", "stats cb"});
    // The space at the end is part of the check: without it a twentieth number such as 1170 would
    // pass for 117.
    const std::string first_twenty = " 12 29 33 41 48 50 53 56 57 62 66 70 75 78 81 90 94 99 106 117 ";
    EXPECT_EQ(line_after(run.out, "fired:").substr(0, first_twenty.size()), first_twenty);
    EXPECT_EQ(line_after(run.out, "count="), "1245");
    EXPECT_EQ(line_after(run.out, "\nFIP 2 point "), "armed hits=10000 fired=1245 paused=0");
    // 1245 of 10,000 is 12.45 percent, 0.05 points from the 12.5 asked for. The checks above tie
    // the constant to the run, so whoever pins a new count has to change it here as well.
    EXPECT_NEAR(1245 / 100.0, 12.5, 2.0);
}

// site= tells its function in the reply and the log, and whether a loaded
// object has it; the occasions of that function's thread fire, the main
// thread's do not.
TEST(SiteThroughEnable, ReplyNamesTheFunctionAndOnlyItsOccasionsFire) {
    // 255 bytes is the longest name that site= accepts; the refusals below try 256.
    const std::string longest(255, 'f');
    // The three occasions of !fires come from the main thread and do not match; the two spawned
    // threads add one each, which gives hits=5 fired=2. !join has to stand before stats, or the
    // threads might not have been counted yet.
    const ClientRun run = exec_commands({"enable cb 2 action=fail site=fire_once", "enable cb 3 action=fail site=" + longest,
                                         "!fires 3 2", "!spawn 2 2", "!join", "stats cb"});
    EXPECT_EQ(line_after(run.out, "armed cb FIP 2 (a free point): "),
              "action 4 \"fail\", no repeat limit, triggers: site=fire_once");
    // A name that no object has is still accepted and armed; the note in the reply is the only
    // difference.
    EXPECT_EQ(line_after(run.out, "armed cb FIP 3 (another free point): "),
              "action 4 \"fail\", no repeat limit, triggers: site=" + longest +
                  " (no loaded object has that function yet)");
    EXPECT_EQ(line_after(run.out, "fired:"), "");
    // Neither thread returned 0, so action=fail reached both of them, which agrees with fired=2
    // below.
    EXPECT_EQ(line_after(run.out, "joined "), "2 threads, 0 returned 0");
    EXPECT_EQ(line_after(run.out, "\nFIP 2 point "), "armed hits=5 fired=2 paused=0") << run.out;
    EXPECT_EQ(console_lines(run.log), "<murn_ctl> armed cb FIP 2: action 4, repeat 0, triggers: site=fire_once"
                                      "<murn_ctl> armed cb FIP 3: action 4, repeat 0, triggers: site=" + longest +
                                          " (no loaded object has that function yet)");
}

// caller= names its object in the reply and the log, and says when no
// loaded object has that name: a misspelt one would never match.
TEST(CallerThroughEnable, ReplySaysWhenNoLoadedObjectHasTheName) {
    // The client is linked with the C library, so libc.so.6 is loaded in it; the second name
    // differs in one digit and stands for a slip in typing.
    const ClientRun run =
        exec_commands({"enable cb 2 action=fail caller=libc.so.6", "enable cb 3 action=fail caller=libc.so.7"});
    EXPECT_EQ(line_after(run.out, "armed cb FIP 2 (a free point): "),
              "action 4 \"fail\", no repeat limit, triggers: caller=libc.so.6");
    EXPECT_EQ(line_after(run.out, "armed cb FIP 3 (another free point): "),
              "action 4 \"fail\", no repeat limit, triggers: caller=libc.so.7 (no loaded object of that name yet)");
    EXPECT_EQ(console_lines(run.log), "<murn_ctl> armed cb FIP 2: action 4, repeat 0, triggers: caller=libc.so.6"
                                      "<murn_ctl> armed cb FIP 3: action 4, repeat 0, triggers: caller=libc.so.7"
                                      " (no loaded object of that name yet)");
}

// Every enable re-arms the same FIP 2, so each pair of commands also shows that nothing of the
// action before it is left.
TEST(BuiltinActionsThroughEnable, EachDoesWhatItSays) {
    const ClientRun run = exec_commands({
        "enable cb 2 action=errno errno=ENOSPC", "!fire 2 0 0",
        "enable cb 2 action=errno errno=5", "!fire 2 0 0",
        "enable cb 2 action=sleep ms=150", "!timed 2 150",
        "enable cb 2 action=fail repeat=2", "!fires 3 2",
        // the client's row named "log" comes first; the built-in is found by its id
        "enable cb 2 action=log", "!fire 2 1 2",
        "enable cb 2 action=9", "!fire 2 1 2",
    });
    // The expected text runs from the end of the arming reply into the client's result line, so a
    // result can only match directly behind the arming that caused it. The number comes from
    // ENOSPC itself and not from a literal.
    EXPECT_NE(run.out.find("action 5 \"errno\", no repeat limit, errno ENOSPC\nresult=1 errno=" +
                           std::to_string(ENOSPC) + "\n"),
              std::string::npos)
        << run.out;
    // The command gave errno=5, and the reply turns the number back into its name.
    EXPECT_NE(run.out.find("errno EIO\nresult=1 errno=" + std::to_string(EIO) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sleep 150 ms\nresult=0 took 150 ms or more: yes\n"), std::string::npos) << run.out;
    // Of three occasions, 0 and 1 use up repeat=2; the third finds the FIP disarmed and does not
    // fire.
    EXPECT_NE(run.out.find("repeat 2\nfired: 0 1\ncount=2\n"), std::string::npos) << run.out;
    // The name resolves to the client's row with id 3, whose handler prints its own line and gives
    // result=1.
    EXPECT_NE(run.out.find("action 3 \"log\", no repeat limit\n  the client's own row \"log\" on FIP 2\nresult=1"),
              std::string::npos)
        << run.out;
    // The built-in log only records: the client's call goes on as if nothing had fired, with
    // result 0 and errno 0.
    EXPECT_NE(run.out.find("action 9 \"log\", no repeat limit\nresult=0 errno=0\n"), std::string::npos) << run.out;
    ASSERT_TRUE(run.log.has_value());
    // The last command was the one with action=9, so the log has to end with its arming, then the
    // record of the evaluation, then the action's own line with the arguments 1 and 2 in hex.
    // Anything written after them would fail the check.
    EXPECT_TRUE(run.log->ends_with("<murn_ctl> armed cb FIP 2: action 9, repeat 0" + evaluated(2, "a free point") +
                                   "<murn_ctl> cb FIP 2: reached (args 0x1 0x2 0x0 0x0)"))
        << *run.log;
}

TEST(BuiltinActionsThroughEnable, AbortEndsTheProcessAfterItsLogLine) {
    const ClientRun run = run_client("commands_client", {"exec", "enable cb 2 action=abort", "!fire 2 7 0"});
    // The process ends inside !fire, so the check is on the signal that killed it and not on an
    // exit code.
    EXPECT_EQ(run.signal, SIGABRT) << run.out << run.err;
    ASSERT_TRUE(run.log.has_value());
    // The line is the last of the log, so it was written before the abort and is not lost with the
    // process. The 7 and 0 given to !fire are its first two arguments.
    EXPECT_TRUE(run.log->ends_with("<murn_ctl> cb FIP 2: aborting the process (args 0x7 0x0 0x0 0x0)")) << *run.log;
}

// Paused threads, as stats counts them, released by wakeup (which says how
// many), by disable, by re-arming and by their timeout.
TEST(PauseThroughCommands, ReleasedByTheOperatorEachWay) {
    // Each round waits with !until_paused before it releases anything; without that, wakeup or
    // disable could run before all threads had arrived and release fewer than the count expected.
    // The last round needs no such wait, because its thread leaves by itself after 200 ms, and
    // !join waits for that.
    const ClientRun run = exec_commands({
        "enable cb 2 action=pause", "!spawn 2 3", "!until_paused 2 3", "stats cb", "wakeup cb 2", "!join",
        "stats cb", "wakeup cb 2",
        "enable cb 2 action=pause", "!spawn 2 2", "!until_paused 2 2", "disable cb 2", "!join",
        "enable cb 2 action=pause", "!spawn 2 2", "!until_paused 2 2", "enable cb 2 action=fail", "!join",
        "enable cb 2 action=pause timeout=200", "!spawn 2 1", "!join", "stats cb",
    });
    // After a wakeup the FIP stays armed and hits and fired stand; only paused drops from 3 to 0.
    // A wakeup with nobody paused succeeds with 0 released. Threads freed by re-arming with
    // action=fail still return 0, so the new action does not apply to them. The final hits=1 shows
    // that arming starts the counters again, since earlier rounds had 3, 2 and 2 occasions.
    const std::string expected_parts[] = {
        "> stats cb\n[0]\nFIP 2 point armed hits=3 fired=3 paused=3\n",
        "> wakeup cb 2\n[0]\nreleased 3 threads paused at cb FIP 2\njoined 3 threads, 3 returned 0\n",
        "FIP 2 point armed hits=3 fired=3 paused=0\n",
        "> wakeup cb 2\n[0]\nreleased 0 threads paused at cb FIP 2\n",
        "disarmed cb FIP 2 (a free point)\njoined 2 threads, 2 returned 0\n",
        "action 4 \"fail\", no repeat limit\njoined 2 threads, 2 returned 0\n",
        "pause at most 200 ms\njoined 1 threads, 1 returned 0\n",
        "FIP 2 point armed hits=1 fired=1 paused=0\n",
    };
    // The search goes on behind the part found last. That enforces the order and keeps a text that
    // occurs more than once, such as "joined 2 threads", from matching the same place twice.
    std::size_t at = 0;
    for (const std::string &part : expected_parts) {
        const std::size_t found = run.out.find(part, at);
        // It has to stop here on a miss: npos plus the length of the part would wrap around to a
        // small position, and the following parts would be searched for from there.
        ASSERT_NE(found, std::string::npos) << "missing, or out of order:\n" << part << "\nin:\n" << run.out;
        at = found + part.size();
    }
    ASSERT_TRUE(run.log.has_value());
    EXPECT_NE(run.log->find("<murn_ctl> woke cb FIP 2: 3 released"), std::string::npos) << *run.log;
}

TEST(WaitThroughCommands, ReachedOrTimedOutWithTheCounts) {
    // With every=2, six occasions fire at 1, 3 and 5, so hits=6 and fired=3 hold before the first
    // wait starts. Such a wait returns at once, even with timeout=0. hits=7 cannot come any more,
    // as nothing evaluates the FIP during the wait.
    const ClientRun run = exec_commands({
        "enable cb 2 action=fail every=2", "!fires 6 2", "wait cb 2 fired=3", "wait cb 2 hits=6 timeout=0",
        "wait cb 2 hits=7 timeout=100", "wait cb 3 timeout=50",
    });
    EXPECT_NE(run.out.find("> wait cb 2 fired=3\n[0]\nreached cb FIP 2 fired=3: hits=6 fired=3 paused=0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[0]\nreached cb FIP 2 hits=6: hits=6 fired=3 paused=0\n"), std::string::npos) << run.out;
    // A wait that times out gives status 1 but does not end the session: the next command still
    // runs.
    EXPECT_NE(run.out.find("[1]\nerror: cb FIP 2 did not reach hits=7 within 100 ms (hits=6 fired=3 paused=0)\n"),
              std::string::npos)
        << run.out;
    // With neither hits= nor fired= given, the wait is for fired=1. FIP 3 was not armed in this
    // run, hence the added hint.
    EXPECT_NE(run.out.find("[1]\nerror: cb FIP 3 did not reach fired=1 within 50 ms (hits=0 fired=0 paused=0); it is disarmed: nothing counts until it is armed\n"),
              std::string::npos)
        << run.out;
}

// Every refusal is one line and changes nothing: FIP 2, armed with every=2
// before them, fires on as before, its counters untouched, and the log holds
// that one arming only.
struct Refusal {
    // Run as it stands and also expected back in the echoed "> " line.
    const char *command;
    // Just the text of the error; the test puts the "[1]" status line before it and the newline
    // behind it.
    const char *reply;
};

// The table below keeps c_str() pointers into these two strings. They have to be defined before
// it, so that they are constructed first, and must not be changed afterwards.
const std::string site_too_long = "enable cb 2 action=fail site=" + std::string(256, 'f');
// A value this long is quoted in the reply by its first 64 bytes and "...", so the error stays on
// one readable line.
const std::string site_too_long_reply = "error: site= takes a function's symbol name of 1 to 255 bytes, without "
                                        "spaces, not '" + std::string(64, 'f') + "...'";

// All rows run in one session, in this order, after FIP 2 has been armed. Many values lie just
// outside a limit: 18446744073709551616 is 2 to the 64th, 4294967296 is 2 to the 32nd, errno 4096
// is one above the range, and prob=0.00001 has five decimals. A new row must be refused with
// status 1 and a single line, because the test compares the whole output.
const Refusal refusals[] = {
    {"enable cb 2 action=fail skip=x", "error: skip= takes a whole number of 0 or more, not 'x'"},
    {"enable cb 2 action=fail skip=-1", "error: skip= takes a whole number of 0 or more, not '-1'"},
    {"enable cb 2 action=fail skip=+1", "error: skip= takes a whole number of 0 or more, not '+1'"},
    {"enable cb 2 action=fail every=0", "error: every= takes a whole number of 1 or more, not '0'"},
    {"enable cb 2 action=fail every=", "error: every= takes a whole number of 1 or more, not ''"},
    {"enable cb 2 action=fail prob=0", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '0'"},
    {"enable cb 2 action=fail prob=150", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '150'"},
    {"enable cb 2 action=fail prob=100.0001", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '100.0001'"},
    {"enable cb 2 action=fail prob=0.00001", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '0.00001'"},
    {"enable cb 2 action=fail prob=.5", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '.5'"},
    {"enable cb 2 action=fail prob=5.", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '5.'"},
    {"enable cb 2 action=fail prob=5%", "error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '5%'"},
    {"enable cb 2 action=fail seed=-1", "error: seed= takes an unsigned 64-bit number, not '-1'"},
    {"enable cb 2 action=fail seed=18446744073709551616", "error: seed= takes an unsigned 64-bit number, not '18446744073709551616'"},
    {"enable cb 2 action=fail arg1=0x1g", "error: arg1= takes a number, decimal or 0x hex, that fits a uintptr_t, not '0x1g'"},
    {"enable cb 2 action=fail arg3=-1", "error: arg3= takes a number, decimal or 0x hex, that fits a uintptr_t, not '-1'"},
    {"enable cb 2 action=fail arg4=0x1ffffffffffffffff", "error: arg4= takes a number, decimal or 0x hex, that fits a uintptr_t, not '0x1ffffffffffffffff'"},
    {"enable cb 2 action=fail tid=0", "error: tid= takes a thread id of 1 or more, not '0'"},
    {"enable cb 2 action=fail pid=x", "error: pid= takes a process id of 1 or more, not 'x'"},
    {"enable cb 2 action=sleep ms=-1", "error: ms= takes milliseconds, 0..4294967295, not '-1'"},
    {"enable cb 2 action=sleep ms=4294967296", "error: ms= takes milliseconds, 0..4294967295, not '4294967296'"},
    {"enable cb 2 action=pause timeout=1s", "error: timeout= takes milliseconds, 0..4294967295, not '1s'"},
    {"enable cb 2 action=errno errno=EFOO", "error: errno= takes an E... name of <errno.h> or a number 1..4095, not 'EFOO'"},
    {"enable cb 2 action=errno errno=eio", "error: errno= takes an E... name of <errno.h> or a number 1..4095, not 'eio'"},
    {"enable cb 2 action=errno errno=0", "error: errno= takes an E... name of <errno.h> or a number 1..4095, not '0'"},
    {"enable cb 2 action=errno errno=4096", "error: errno= takes an E... name of <errno.h> or a number 1..4095, not '4096'"},
    {"enable cb 2 action=fail site=", "error: site= takes a function's symbol name of 1 to 255 bytes, without spaces, not ''"},
    {site_too_long.c_str(), site_too_long_reply.c_str()},
    {"enable cb 2 action=fail site=fires site=main", "error: site= given twice"},
    {"enable cb 2 action=fail bogus=1", "error: unknown option 'bogus=1' (enable takes repeat=, action=, scope=, skip=, every=, prob=, seed=, arg1= to arg4=, tid=, pid=, caller=, site=, errno=, ms=, timeout=, bytes=, data=)"},
    {"enable cb 2 action=fail skip=1 skip=2", "error: skip= given twice"},
    {"enable cb 2 action=fail errno=EIO", "error: errno= goes only with action=errno"},
    {"enable cb 2 action=pause ms=5", "error: ms= goes only with action=sleep"},
    {"enable cb 2 action=sleep ms=1 timeout=5", "error: timeout= goes only with action=pause"},
    {"enable cb 2 action=one timeout=5", "error: timeout= goes only with action=pause"},
    {"enable cb 2 action=sleep", "error: action=sleep needs ms=N"},
    {"enable cb 2 action=errno", "error: action=errno needs errno=NAME or errno=N"},
    {"enable cb 2 action=nosuch", "error: module cb has no action named 'nosuch'"},
    {"enable cb 2 action=99", "error: module cb has no action 99"},
    {"enable cb 4 action=fail", "error: FIP 4 of module cb has the fixed action 1"},
    {"enable plain 2 action=1 skip=1", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
    {"enable plain 2 action=pause", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
    {"wakeup plain 2", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
    {"wait plain 2", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
    {"stats plain", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
    {"wakeup cb 9", "error: FIP id 9 out of range 1..4 of module cb"},
    {"wakeup cb", "error: usage: wakeup M ID"},
    {"wakeup cb 2 3", "error: usage: wakeup M ID"},
    {"wakeup nosuch 2", "error: unknown module 'nosuch'"},
    {"stats", "error: usage: stats M"},
    {"stats cb plain", "error: usage: stats M"},
    {"wait cb", "error: usage: wait M ID [hits=N] [fired=N] [timeout=MS]"},
    {"wait cb 0", "error: FIP id 0 out of range 1..4 of module cb"},
    {"wait cb 2 fired=0", "error: fired= takes a whole number of 1 or more, not '0'"},
    {"wait cb 2 hits=x", "error: hits= takes a whole number of 1 or more, not 'x'"},
    {"wait cb 2 hits=1 fired=1", "error: wait takes one of hits= and fired=, once"},
    {"wait cb 2 timeout=-1", "error: timeout= takes milliseconds, 0..4294967295, not '-1'"},
    {"wait cb 2 timeout=1 timeout=2", "error: timeout= given twice"},
    {"wait cb 2 bogus=1", "error: unknown option 'bogus=1' (wait takes hits=, fired=, timeout=)"},
    {"enable cb pointy action=fail", "error: module cb has no FIP named 'pointy'"},
    {"enable cb Point action=fail", "error: module cb has no FIP named 'Point'"},
    {"disable cb point-2", "error: 'point-2' is neither a FIP id nor a FIP name (a C identifier)"},
    {"wakeup cb pointy", "error: module cb has no FIP named 'pointy'"},
    {"wait cb pointy fired=1", "error: module cb has no FIP named 'pointy'"},
    {"wait nosuch point", "error: unknown module 'nosuch'"},
    {"enable plain point action=1 skip=1", "error: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, actions or counters"},
};

// A FIP named by its FIP_DECLARE name is the FIP of that id to every
// command: the same replies, the same records, the same log lines.
TEST(FipsByName, EveryCommandTakesTheName) {
    // Runs one fixed list of commands in which only the spelling of the FIPs differs, so any
    // difference between two sessions comes from looking up the name.
    const auto session = [](const std::string &other, const std::string &fixed, const std::string &plain) {
        // every=2 repeat=2 fires at occasions 1 and 3, and the second run disarms FIP 3 with
        // hits=4. The wait is therefore met already, and wakeup and disable act on a FIP that is
        // no longer armed. !fires takes the id in both sessions, as it is the client's own
        // command.
        return exec_commands({"enable cb " + other + " action=fail every=2 repeat=2", "!fires 4 3",
                              "wait cb " + other + " fired=2 timeout=1000", "enable cb " + fixed + " repeat=1",
                              "wakeup cb " + other, "disable cb " + other, "enable plain " + plain + " action=1",
                              "disable plain " + plain, "stats cb"});
    };
    const ClientRun by_name = session("other", "fixed", "point");
    const ClientRun by_id = session("3", "4", "2");
    ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
    // The echoed command lines hold the name or the id and differ by design, so they are cut out
    // before the two outputs are compared.
    const auto commands_removed = [](const std::string &out) {
        return std::regex_replace(out, std::regex("> [^\n]*\n"), "");
    };
    EXPECT_EQ(commands_removed(by_name.out), commands_removed(by_id.out)) << by_name.out;
    EXPECT_EQ(console_lines(by_name.log), console_lines(by_id.log));
    // Equal outputs alone could be equally wrong, so this check and the next pin what the named
    // session did: FIP 3 counted, and FIP 4, armed but never evaluated, still has its one run
    // left.
    EXPECT_NE(by_name.out.find("[0]\nreached cb FIP 3 fired=2: hits=4 fired=2 paused=0\n"), std::string::npos)
        << by_name.out;
    EXPECT_NE(by_name.out.find("> stats cb\n[0]\nFIP 2 point disarmed hits=0 fired=0 paused=0\n"
                               "FIP 3 other disarmed hits=4 fired=2 paused=0\nFIP 4 fixed armed hits=0 fired=0 paused=0\n"),
              std::string::npos)
        << by_name.out;
}

TEST(RefusalsThroughCommands, NameTheProblemAndChangeNothing) {
    std::vector<std::string> commands = {"enable cb 2 action=fail every=2", "!fires 4 2"};
    // Built in the same loop as the commands, so the expected text follows the order of the table
    // and a new row needs no change here.
    std::string expected;
    for (const Refusal &r : refusals) {
        commands.push_back(r.command);
        expected += "> " + std::string(r.command) + "\n[1]\n" + r.reply + "\n";
    }
    // The same four occasions again: they have to fire at 1 and 3 as before, and the stats have to
    // add up over both rounds, 4 + 4 hits and 2 + 2 fired. A refusal that re-armed FIP 2 would
    // have started the counters again.
    commands.insert(commands.end(), {"!fires 4 2", "stats cb"});
    const ClientRun run = exec_commands(commands);
    // The whole output is compared, not parts of it, so an extra line from any refusal fails. FIP
    // 4 shows action=1 although it is disarmed, because that action is fixed.
    EXPECT_EQ(run.out,
              "> enable cb 2 action=fail every=2\n[0]\n"
              "armed cb FIP 2 (a free point): action 4 \"fail\", no repeat limit, triggers: every=2\n"
              "fired: 1 3\ncount=2\n" +
                  expected +
                  "fired: 1 3\ncount=2\n"
                  "> stats cb\n[0]\n"
                  "FIP 2 point armed hits=8 fired=4 paused=0\n"
                  "FIP 3 other disarmed hits=0 fired=0 paused=0\nFIP 4 fixed disarmed hits=0 fired=0 paused=0\n"
                  "cb 1: enabled=0 action=0 repeat=0 data=(none)\ncb 2: enabled=1 action=4 repeat=0 data=(none)\n"
                  "cb 3: enabled=0 action=0 repeat=0 data=(none)\ncb 4: enabled=0 action=1 repeat=0 data=(none)\n");
    // A refused command leaves no line in the log; only the arming before the table does.
    EXPECT_EQ(console_lines(run.log), "<murn_ctl> armed cb FIP 2: action 4, repeat 0, triggers: every=2");
}

// Armed without options and with the client's action, a FIP of cb runs the
// client's comparator and handler with the user data, as one of plain does.
TEST(ClientCodeThroughCommands, ComparatorAndHandlersUsedAsBefore) {
    // !chatty makes the client's comparator and handler print what they receive, which is how
    // data=mine can be followed into both.
    const ClientRun run = exec_commands({"!chatty", "!reject 3", "enable cb 2 action=one repeat=2 data=mine", "!fires 4 2",
                                "enable plain 2 action=one repeat=2 data=mine", "stats cb"});
    // Occasion 0 is a multiple of 3, so the comparator rejects it and no handler line follows.
    // Occasions 1 and 2 run and use up repeat=2, so at occasion 3 the comparator is no longer
    // called.
    EXPECT_NE(run.out.find("fired:  comparator: cb FIP 2 arg1 0 data=mine\n"
                           "  comparator: cb FIP 2 arg1 1 data=mine\n  handler one: FIP 2 arg1 1 data=mine\n 1"
                           "  comparator: cb FIP 2 arg1 2 data=mine\n  handler one: FIP 2 arg1 2 data=mine\n 2\n"
                           "count=2\n"),
              std::string::npos)
        << run.out;
    // The occasion that the comparator rejected counts as a hit, the one after disarming does not:
    // 3 hits, 2 fired.
    EXPECT_NE(run.out.find("FIP 2 point disarmed hits=3 fired=2 paused=0\n"), std::string::npos) << run.out;
}

// The control socket: a client's wait blocks nobody else, murnctl's exit
// status tells reached from timed out, and stopping ends a wait in flight.
class WaitOverTheSocket : public ServedCommands {
protected:
    // Each test gets its own server, so a FIP armed in one test is not armed in the next.
    void SetUp() override { serve(); }

    // Holds the files that a peer creates to tell the test how far its script has come.
    TempDir marks;
};

// Polls every 2 ms and returns only once the path exists, so it may be called only when a running
// peer is going to create the file.
void wait_for_file(const std::string &path) {
    while (access(path.c_str(), F_OK) != 0) {
        usleep(2000);
    }
}

TEST_F(WaitOverTheSocket, OtherClientsGetTheirRepliesMeanwhile) {
    // Written by the thread alone and read only after join(), so it needs no lock.
    std::string waiter;
    std::thread waiting([&] {
        // The file is touched after the send, so once it exists the wait command has left this
        // client. The timeout of 60 s is far longer than the test should take; it is not what ends
        // the wait.
        waiter = peer({"recv", "send:wait cb 2 fired=2 timeout=60000\\n", "touch:" + (marks / "sent"), "recv"});
    });
    wait_for_file(marks / "sent");
    // the wait is in flight: this client is answered, and its arming is what
    // the wait sees fire
    EXPECT_EQ(peer({"recv", "send:stats cb\\n", "recv", "send:enable cb 2 action=fail repeat=2\\n", "recv"}),
              greeting() +
                  "[0] FIP 2 point disarmed hits=0 fired=0 paused=0\n"
                  "FIP 3 other disarmed hits=0 fired=0 paused=0\nFIP 4 fixed disarmed hits=0 fired=0 paused=0\n"
                  "[0] armed cb FIP 2 (a free point): action 4 \"fail\", repeat 2\n");
    // Returns once the waiter has its reply, and it has to come before the comparison that reads
    // waiter.
    waiting.join();
    EXPECT_EQ(waiter, greeting() + "[0] reached cb FIP 2 fired=2: hits=2 fired=2 paused=0\n");
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(WaitOverTheSocket, TimesOutWithTheCounts) {
    // Both commands go out in one send. The replies of one connection keep the order of its
    // commands, so the stats come only after the wait has timed out, although another client would
    // be answered in between.
    EXPECT_EQ(peer({"recv", "send:wait cb 3 hits=1 timeout=150\\nstats cb\\n", "recv", "recv"}),
              greeting() + "[1] error: cb FIP 3 did not reach hits=1 within 150 ms (hits=0 fired=0 paused=0); it is disarmed: nothing counts until it is armed\n" +
                  "[0] FIP 2 point disarmed hits=0 fired=0 paused=0\n"
                  "FIP 3 other disarmed hits=0 fired=0 paused=0\nFIP 4 fixed disarmed hits=0 fired=0 paused=0\n");
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(WaitOverTheSocket, StoppingEndsAWaitInFlight) {
    std::string waiter;
    std::thread waiting([&] {
        waiter = peer({"recv", "send:wait cb 3 timeout=60000\\n", "touch:" + (marks / "sent"), "eof"});
    });
    wait_for_file(marks / "sent");
    // The file only proves that the line was sent. The pause gives the server time to read it, so
    // that stopping meets a wait that has really begun.
    usleep(50000);  // the line reaches the server
    EXPECT_EQ(server->stop(), 0);
    waiting.join();
    // The waiter sees its connection close and gets no reply to the wait, neither reached nor
    // timed out.
    EXPECT_EQ(waiter, greeting() + "eof\n");
    // The wait had almost 60 s left, so stopping this fast shows that it was cut short and not
    // waited for.
    EXPECT_NE(server->output().find("stopped within a second: yes\n"), std::string::npos) << server->output();
}

TEST_F(WaitOverTheSocket, MurnctlExitsZeroWhenReachedAndOneOnATimeout) {
    const ClientRun armed = murnctl({"enable", "cb", "2", "action=fail", "repeat=3"});
    EXPECT_EQ(armed.exit_code, 0) << armed.err;
    // The third run disarms the FIP, so the counts stand still at 3 and the reply is the same
    // whether this wait starts before or after them.
    const ClientRun reached = murnctl({"wait", "cb", "2", "fired=3"});
    EXPECT_EQ(reached.exit_code, 0) << reached.err;
    EXPECT_EQ(reached.out, "reached cb FIP 2 fired=3: hits=3 fired=3 paused=0\n");
    const ClientRun timed_out = murnctl({"wait", "cb", "3", "timeout=100"});
    EXPECT_EQ(timed_out.exit_code, 1);
    // A failed command prints nothing on standard output; its error goes to standard error, so a
    // script can use the output without filtering it.
    EXPECT_EQ(timed_out.out, "");
    EXPECT_EQ(timed_out.err, "error: cb FIP 3 did not reach fired=1 within 100 ms (hits=0 fired=0 paused=0); it is disarmed: nothing counts until it is armed\n");
    EXPECT_EQ(server->stop(), 0);
}

TEST(WaitInFlight, ForkAndStopStillWork) {
    TempDir dir;
    // The socket lies in a directory of its own, and dir has to live until the client has ended.
    const ClientRun run = run_client("commands_client", {"fork_while_waiting", dir / "ctl.sock"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output is compared as a whole, so the order counts too: the child reports first, then
    // the stop, then the closed connection and last the thread that was waiting.
    EXPECT_EQ(run.out,
              "child: runs commands, serves nothing\nstopped within a second: yes\nconnection closed\n"
              "thread's wait: 0\n");
}

// murnctl's own reply timeout is 10 s; a longer wait still gets its answer.
TEST_F(WaitOverTheSocket, MurnctlWaitsLongerThanItsOwnReplyTimeout) {
    // 10500 ms is half a second past that limit, enough to tell the two apart, and it makes this
    // test run for more than ten seconds.
    const ClientRun run = murnctl({"wait", "cb", "3", "timeout=10500"});
    EXPECT_EQ(run.exit_code, 1);
    // The text is the server's own, with its counts, which shows that murnctl stayed for the
    // answer and did not give up with an error of its own.
    EXPECT_EQ(run.err, "error: cb FIP 3 did not reach fired=1 within 10500 ms (hits=0 fired=0 paused=0); it is disarmed: nothing counts until it is armed\n");
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
}  // namespace murn::test
