// SPDX-License-Identifier: MIT
// Scenarios: apply checks every line before any runs and runs none if one
// is refused; it runs them in order, a wait included, through murn_ctl_exec
// (the process reads the file) and over the control socket (murnctl reads
// it and sends its lines). commands_client's module cb is initialised
// through murn_ctl_module_init; served, it reaches FIP 2 every 2 ms.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "served_commands.hpp"

namespace murn::test {
namespace {

// Feeds scenario files and raw socket requests to the apply command and compares the replies with
// exact text. To show that a refused scenario changed nothing, the tests also compare the state
// afterwards: the fault records printed at the end of an exec_commands() run, or the stats reply.
// The exec tests have a client process read the file; the ScenarioOverTheSocket tests start a
// server first and reach it through murnctl or through peer(), which sends the wire form step by
// step. In the untouched records FIP 4 already has action 1.
const std::string records_untouched =
    "cb 1: enabled=0 action=0 repeat=0 data=(none)\ncb 2: enabled=0 action=0 repeat=0 data=(none)\n"
    "cb 3: enabled=0 action=0 repeat=0 data=(none)\ncb 4: enabled=0 action=1 repeat=0 data=(none)\n";

// The stats reply for module cb with nothing armed; FIP 1 does not appear in it. The served
// process keeps reaching FIP 2, yet zero hits are expected, so hits count only while a point is
// armed.
const std::string all_disarmed =
    "FIP 2 point disarmed hits=0 fired=0 paused=0\n"
    "FIP 3 other disarmed hits=0 fired=0 paused=0\nFIP 4 fixed disarmed hits=0 fired=0 paused=0\n";

// Binary mode keeps control bytes and carriage returns as given. The temporary stream is closed at
// the end of the statement, so the file is complete before a client opens it.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The reply names only the line number, counted from 1 with blank and comment lines included, and
// never the line's text.
std::string not_a_scenario_reply(int line) {
    return "error: line " + std::to_string(line) +
           ": not a line of a scenario: it starts with no command (a scenario holds enable, disable, wait and "
           "wakeup lines, blank lines and # comments)\n";
}

// A scenario with one line refused: its good lines, before and after the
// bad one, change nothing either.
struct RefusedCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *text;
    // The whole error reply, its newline included, as it stands between the status and the next
    // command.
    std::string reply;
};

// Named in test listings by its name, not by its bytes.
std::ostream &operator<<(std::ostream &os, const RefusedCase &c) {
    return os << c.name;
}

const RefusedCase refused_cases[] = {
    {"unknown_module", "# arm two, the second in a module that is not there\nenable cb 2 action=fail\n\nenable nosuch 2 action=fail\n",
     "error: line 4: unknown module 'nosuch'\n"},
    {"bad_option_after_good_lines", "enable cb 2 action=fail\nenable cb 3 action=fail\nenable cb 2 prob=0\n",
     "error: line 3: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '0'\n"},
    {"bad_line_first", "enable cb 9 action=fail\nenable cb 2 action=fail\n",
     "error: line 1: FIP id 9 out of range 1..4 of module cb\n"},
    {"unknown_fip_name", "enable cb point action=fail\nwait cb other timeout=0\ndisable cb pointy\n",
     "error: line 3: module cb has no FIP named 'pointy'\n"},
    {"command_not_for_scenarios", "enable cb 2 action=fail\nshow cb\n",
     "error: line 2: 'show' cannot be a line of a scenario (enable, disable, wait, wakeup)\n"},
    {"nested_apply", "enable cb 2 action=fail\napply /dev/null\n",
     "error: line 2: 'apply' cannot be a line of a scenario (enable, disable, wait, wakeup)\n"},
    {"bad_wait", "enable cb 2 action=fail\nwait cb 2 fired=0\nenable cb 3 action=fail\n",
     "error: line 2: fired= takes a whole number of 1 or more, not '0'\n"},
    {"wakeup_of_plain_module", "enable cb 2 action=fail\nwakeup plain 2\n",
     "error: line 2: module plain was not initialised through murn_ctl_module_init: it has no built-in triggers, "
     "actions or counters\n"},
    {"control_byte", "enable cb 2 action=fail\nenable cb 3\x01 action=fail\n",
     "error: line 2: control byte \\x01 at column 12\n"},
    {"session_scope_without_a_connection", "enable cb 2 action=fail\nenable cb 3 action=fail scope=session\n",
     "error: line 2: scope=session needs a connection of the control socket, which murn_ctl_exec has not\n"},
    {"bad_scope", "enable cb 2 action=fail scope=forever\n",
     "error: line 1: scope= takes session or process, not 'forever'\n"},
    // a file that is no scenario: nothing of it is quoted, whatever the line
    {"not_a_scenario", "root:$6$salt$secret:19000:0:99999:7:::\nenable cb 2 action=fail\n", not_a_scenario_reply(1)},
    {"no_command_after_good_lines", "enable cb 2 action=fail\n\nsecret words here\n", not_a_scenario_reply(3)},
    {"binary_bytes", "\x7f" "ELF\x02\x01\x01\nenable cb 2 action=fail\n", not_a_scenario_reply(1)},
    {"refused_before_a_later_line_that_is_no_command", "enable nosuch 2 action=fail\nPASSWORD=hunter2\n",
     not_a_scenario_reply(2)},
};

class RefusedScenario : public testing::TestWithParam<RefusedCase> {};

// Both commands go to one client run, so stats sees whatever apply left behind. The output echoes
// each command, then its status in brackets, then the reply, and ends with the records. The log
// must be empty too: arming even one good line before the refusal would show in one of these
// places.
TEST_P(RefusedScenario, NamesTheLineAndChangesNothing) {
    const RefusedCase &c = GetParam();
    TempDir dir;
    write_file(dir / "scenario", c.text);
    const ClientRun run = exec_commands({"apply " + (dir / "scenario"), "stats cb"});
    EXPECT_EQ(run.out, "> apply " + (dir / "scenario") + "\n[1]\n" + c.reply + "> stats cb\n[0]\n" + all_disarmed +
                           records_untouched);
    EXPECT_EQ(run.log.value_or(""), "");
}

std::string refused_case_name(const testing::TestParamInfo<RefusedCase> &param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Console, RefusedScenario, testing::ValuesIn(refused_cases), refused_case_name);

TEST(ConsoleScenario, FilesTheProcessCannotReadAreRefusedWithTheReason) {
    TempDir dir;
    // 65536 characters and a newline make 65537 bytes, one over the limit. The content is a single
    // comment, so no command in it can be the cause of the refusal.
    write_file(dir / "big", std::string(65536, '#') + "\n");
    // The last two differ: "apply -" lacks its count and gets the usage, while "apply - 2" is well
    // formed but has no connection to take lines from.
    const ClientRun run = exec_commands({"apply " + (dir / "missing"), "apply " + dir.path(), "apply " + (dir / "big"),
                                "apply", "apply -", "apply - 2"});
    EXPECT_EQ(run.out, "> apply " + (dir / "missing") + "\n[1]\nerror: cannot apply '" + (dir / "missing") +
                           "': No such file or directory\n"
                           "> apply " + dir.path() + "\n[1]\nerror: cannot apply '" + dir.path() +
                           "': not a regular file\n"
                           "> apply " + (dir / "big") + "\n[1]\nerror: cannot apply '" + (dir / "big") +
                           "': it holds more than 65536 bytes\n"
                           "> apply\n[1]\nerror: usage: apply FILE (or, on the control socket, apply - LINES)\n"
                           "> apply -\n[1]\nerror: usage: apply FILE (or, on the control socket, apply - LINES)\n"
                           "> apply - 2\n[1]\nerror: apply - LINES takes its lines from the control socket; name a "
                           "FILE instead\n" +
                           records_untouched);
}

TEST(ConsoleScenario, RunsItsLinesInOrderAndEndsAtAWaitThatTimesOut) {
    TempDir dir;
    // The file mixes forms that must be accepted: a carriage return before the newline, an
    // indented comment, a point given by name, data with a blank in it, and a last line without a
    // newline.
    write_file(dir / "scenario",
               "# comments and blank lines are skipped, and counted\n"
               "\n"
               "enable cb 2 action=fail repeat=2\r\n"
               "   # an indented comment\n"
               "enable cb other action=one data=a b\n"  // FIP 3 by its name
               "disable cb 2\n"
               "wait cb 3 hits=1 timeout=0\n"  // nothing reaches FIP 3: the scenario ends here
               "enable cb 2 action=fail");
    const ClientRun run = exec_commands({"apply " + (dir / "scenario")});
    EXPECT_EQ(run.out, "> apply " + (dir / "scenario") + "\n[1]\n"
                       "line 3: armed cb FIP 2 (a free point): action 4 \"fail\", repeat 2\n"
                       "line 5: armed cb FIP 3 (another free point): action 1 \"one\", no repeat limit, data 4 bytes\n"
                       "line 6: disarmed cb FIP 2 (a free point)\n"
                       "error: line 7: cb FIP 3 did not reach hits=1 within 0 ms (hits=0 fired=0 paused=0) (the lines "
                       "before it were applied, none after it)\n"
                       "cb 1: enabled=0 action=0 repeat=0 data=(none)\ncb 2: enabled=0 action=4 repeat=2 data=(none)\n"
                       "cb 3: enabled=1 action=1 repeat=0 data=a b\ncb 4: enabled=0 action=1 repeat=0 data=(none)\n");
}

// Starts a server for each test, so each one begins with disarmed points and zero counters. The
// tests stop it themselves to check that it exits with 0.
class ScenarioOverTheSocket : public ServedCommands {
protected:
    void SetUp() override { serve(); }
};

TEST_F(ScenarioOverTheSocket, ArmsAWaitsUntilItFiredTwiceThenArmsB) {
    // murnctl reads the file, its name blanks and all
    write_file(dir / "a and b",
               "# A, then B once A fired twice\n"
               "enable cb 2 action=fail repeat=2\n"
               "wait cb 2 fired=2 timeout=20000\n"
               "enable cb 3 action=fail repeat=1\n");
    // The path is passed as one argument, so the blanks in the file's name must survive.
    const ClientRun run = murnctl({"apply", dir / "a and b"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The counts are exact although FIP 2 goes on being reached: repeat=2 disarms it after the
    // second firing, which freezes them at 2. The timeout is only an upper bound. Four lines were
    // read but 3 applied, because the comment counts for numbering and not as a command.
    EXPECT_EQ(run.out,
              "line 2: armed cb FIP 2 (a free point): action 4 \"fail\", repeat 2\n"
              "line 3: reached cb FIP 2 fired=2: hits=2 fired=2 paused=0\n"
              "line 4: armed cb FIP 3 (another free point): action 4 \"fail\", repeat 1\n"
              "applied 3 lines\n");
    const ClientRun stats = murnctl({"stats", "cb"});
    // FIP 2 is disarmed by its own repeat limit, not by a command. FIP 3 stays armed with no hits
    // because nothing reaches it.
    EXPECT_EQ(stats.out,
              "FIP 2 point disarmed hits=2 fired=2 paused=0\n"
              "FIP 3 other armed hits=0 fired=0 paused=0\nFIP 4 fixed disarmed hits=0 fired=0 paused=0\n");
    EXPECT_EQ(server->stop(), 0);
}

// The mistake is in the action name on the last line, so the good first line would already have
// armed FIP 2 if lines were run as they are read. The stats reply shows that it did not.
TEST_F(ScenarioOverTheSocket, OneBadLineChangesNothingAndMurnctlExitsOne) {
    write_file(dir / "scenario", "enable cb 2 action=fail\n# then\nenable cb 3 action=fial\n");
    const ClientRun run = murnctl({"apply", dir / "scenario"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: line 3: module cb has no action named 'fial'\n");
    EXPECT_EQ(murnctl({"stats", "cb"}).out, all_disarmed);
    // a file that is no scenario, read by murnctl: its line named, nothing of it quoted
    write_file(dir / "passwords", "root:$6$salt$secret:19000:0:99999:7:::\n");
    const ClientRun passwords = murnctl({"apply", dir / "passwords"});
    EXPECT_EQ(passwords.exit_code, 1);
    // Both streams are joined and compared whole, so a piece of the file quoted on either one
    // would fail the test.
    EXPECT_EQ(passwords.out + passwords.err, not_a_scenario_reply(1));
    // a file murnctl cannot read is its own failure: nothing is sent
    const ClientRun missing = murnctl({"apply", dir / "missing"});
    // Status 2 marks murnctl's own failure, against the 1 given for a scenario the console
    // refused.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "murnctl: cannot read " + (dir / "missing") + ": No such file or directory\n");
    EXPECT_EQ(server->stop(), 0);
}

// The wire form itself: "apply - N" and N lines, which may be anything,
// overlong or past the size limit included; the connection stays in step.
TEST_F(ScenarioOverTheSocket, TheWireFormTakesExactlyItsLines) {
    // Longer than the 4096 bytes a line may have.
    const std::string overlong(5000, 'x');
    EXPECT_EQ(peer({"recv", "send:apply - 2\\nenable cb 9 action=fail\\n\\nstats cb\\n", "recv", "recv"}),
              greeting() + "[1] error: line 1: FIP id 9 out of range 1..4 of module cb\n[0] " + all_disarmed);
    // The overlong line still counts as one of the two, and the disable line after it is swallowed
    // without being run.
    EXPECT_EQ(peer({"recv", "send:apply - 2\\n" + overlong + "\\ndisable cb 2\\nstats cb\\n", "recv", "recv"}),
              greeting() + "[1] error: line 1: line longer than 4096 bytes\n[0] " + all_disarmed);
    // Each line is 4002 bytes with its newline, under the line limit, so only the total is at
    // fault: 16 lines make 64032 bytes and the 17th brings it to 68034. The three lines after that
    // must be read as well before stats is answered.
    EXPECT_EQ(peer({"recv", "send:apply - 20\\n", "repeat:20:#" + std::string(4000, ' ') + "\\n", "send:stats cb\\n",
                    "recv", "recv"}),
              greeting() + "[1] error: the scenario holds more than 65536 bytes; no line applied\n[0] " + all_disarmed);
    // A count of 0 is valid and is answered at once. A count that is no number gets the usage, and
    // no lines are awaited for it.
    EXPECT_EQ(peer({"recv", "send:apply - 0\\n", "recv", "send:apply - x\\n", "recv"}),
              greeting() + "[0] applied 0 lines\n" +
                  "[1] error: usage: apply FILE (or, on the control socket, apply - LINES)\n");
    EXPECT_EQ(server->stop(), 0);
}

// A scenario's wait holds no lock: another client's commands run while it
// waits, and one of them is what the wait sees fire.
TEST_F(ScenarioOverTheSocket, OtherClientsRunWhileItsWaitWaits) {
    TempDir marks;
    std::string scenario;
    // The scenario runs on its own thread because its receive blocks until the wait ends. The
    // string it fills is read only after join().
    std::thread applying([&] {
        // The mark is created after the request is sent and before the reply is awaited, which
        // tells the main thread when it may go on.
        scenario = peer({"recv", "send:apply - 2\\nwait cb 2 fired=1 timeout=20000\\ndisable cb 2\\n",
                         "touch:" + (marks / "sent"), "recv"});
    });
    while (access((marks / "sent").c_str(), F_OK) != 0) {
        usleep(2000);
    }
    // The mark shows only that the request was sent, so this gives the server time to begin the
    // wait. If enable came first, the test would no longer show two clients overlapping.
    usleep(50000);  // the scenario reaches its wait
    // This reply has to arrive while the other client is still waiting; it also arms the very
    // point whose firing ends that wait.
    EXPECT_EQ(peer({"recv", "send:enable cb 2 action=fail\\n", "recv"}),
              greeting() + "[0] armed cb FIP 2 (a free point): action 4 \"fail\", no repeat limit\n");
    applying.join();
    // The counts after the colon are left out because they vary: FIP 2 is armed without a repeat
    // limit and may fire more than once before the wait notices.
    EXPECT_TRUE(scenario.starts_with(greeting() + "[0] line 1: reached cb FIP 2 fired=1: ")) << scenario;
    EXPECT_TRUE(scenario.ends_with("\nline 2: disarmed cb FIP 2 (a free point)\napplied 2 lines\n")) << scenario;
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
}  // namespace murn::test
