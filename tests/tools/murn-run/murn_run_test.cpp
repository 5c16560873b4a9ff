// SPDX-License-Identifier: MIT
// murn-run around a program that knows nothing of it (run_client): arming at
// start-up, every refusal with its message and status, the program's exit
// status, its environment and its children's, and the control socket served
// from start-up. murn-run and the program each run as the target runs them
// (under its emulator, when it has one).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "tools/murn-run/murn_run_cases.hpp"

namespace murn::test {
namespace {

// FIP 2 of runmod is the program's first call; its table has the client's
// action 1, so the built-in "fail" is action 2.
struct ArmingCase {
    // Becomes the last part of the test's name through the generator passed to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in its table and made of letters, digits and
    // underscores only.
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> env;
    // StartUpArming writes the file for every row, even when this is empty; a row that names no
    // {conf} leaves it unread.
    std::string conf;  // written to a file named by {conf} in options or env
    std::string program;
    // What the program prints after "init runmod: 0"; the test adds that line itself and drops the
    // "pid" line first.
    std::string out;
};

// GoogleTest prints a parameter with this when a test fails; without it the report would show the
// struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const ArmingCase &c) {
    return os << c.name;
}

// Takes the words by value, so the shared case table keeps its {conf} for other tests. Only the
// first {conf} of each word is replaced, and 6 is its length: in "MURN_CONF={conf}" it is found at
// 10, and the path takes the place of the six characters from there on.
std::vector<std::string> with_conf(std::vector<std::string> words, const std::string &path) {
    for (std::string &w : words) {
        if (const std::size_t at = w.find("{conf}"); at != std::string::npos) {
            w.replace(at, 6, path);
        }
    }
    return words;
}

// An empty fixture: it ties the TEST_P body to the table that INSTANTIATE_TEST_SUITE_P feeds it.
class StartUpArming : public testing::TestWithParam<ArmingCase> {};

TEST_P(StartUpArming, ReachesTheProgramsFirstCall) {
    const ArmingCase &c = GetParam();
    Files files;
    const std::string conf = files.write("start.conf", c.conf);
    // The "pid" step is what lets murn_run_words find the program's log. Two calls are made so
    // that a row can tell a fault without limit from one with repeat=1, which must leave the
    // second call alone.
    const RunResult r = murn_run(with_conf(c.options, conf), {"pid", "init:runmod", "call", "call"},
                           with_conf(c.env, conf), c.program);
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_pid(r.run.out), "init runmod: 0\n" + c.out);
    // An ASSERT, as the next check dereferences the log.
    ASSERT_TRUE(r.log.has_value());
    // The log gives the FIP by number, so rows that arm it as first_call also show here that the
    // name was resolved to 2.
    EXPECT_NE(r.log->find("<murn_ctl> armed runmod FIP 2: "), std::string::npos) << *r.log;
}

// What action 2 without repeat= gives: both calls fault and the client's own action prints
// nothing. This and client_once must stay above arming_cases, which copies them while the file's
// globals are initialised in order.
const std::string faults = "call: fault\ncall: fault\n";
// What client action 1 gives with repeat=1 and data=hi there: the action prints its data, the
// first call faults, and the second is ok because the repeat is used up.
const std::string client_once = "client action on FIP 2 data=hi there\ncall: fault\ncall: ok\n";

// Some rows prove more than their output says at first sight. In later_line_wins, action 1 would
// have printed a client line, so its absence shows that the second line replaced the first.
// murn_arm ends in a semicolon and also arms FIP 3, which the calls do not show. conf_file mixes a
// blank line, an indented comment and a CRLF ending, and the carriage return must not end up in
// the data.
const ArmingCase arming_cases[] = {
    {"builtin_fail", {"--arm", "enable runmod 2 action=2"}, {}, "", "run_client", faults},
    {"builtin_fail_by_name", {"--arm", "enable runmod 2 action=fail"}, {}, "", "run_client", faults},
    {"fip_by_name", {"--arm", "enable runmod first_call action=fail"}, {}, "", "run_client", faults},
    {"fip_by_name_stripped", {"--arm", "enable runmod first_call action=fail"}, {}, "", "run_client_stripped",
     faults},
    {"fip_by_name_in_conf", {"--conf", "{conf}"}, {}, "enable runmod first_call action=1 repeat=1 data=hi there\n",
     "run_console_client", client_once},
    {"client_action_with_data", {"--arm=enable runmod 2 action=1 repeat=1 data=hi there"}, {}, "", "run_client",
     client_once},
    {"later_line_wins", {"--arm", "enable runmod 2 action=1", "--arm", "enable runmod 2 action=2"}, {}, "",
     "run_client", faults},
    {"murn_arm", {}, {"MURN_ARM=enable runmod 3 action=2; enable runmod 2 action=2;"}, "", "run_client", faults},
    {"conf_file", {"--conf", "{conf}"}, {},
     "# arms the first call\n\n   # indented comment\nenable runmod 2 action=1 repeat=1 data=hi there\r\n", "run_client",
     client_once},
    {"murn_conf", {}, {"MURN_CONF={conf}"}, "enable runmod 2 action=2\n", "run_client", faults},
    {"program_using_the_console", {"--arm", "enable runmod 2 action=2"}, {}, "", "run_console_client", faults},
};

INSTANTIATE_TEST_SUITE_P(Lines, StartUpArming, testing::ValuesIn(arming_cases),
                         [](const testing::TestParamInfo<ArmingCase> &p) { return std::string(p.param.name); });

// A seeded probability armed at start-up fires at the same occasions on
// every run and every target; the seed is in the log (whose next entry is
// the first occasion's).
TEST(StartUpTriggers, SeededProbabilityFiresAtTheSameOccasions) {
    // Runs 40 calls under one seed and returns what the program printed. The checks inside are
    // EXPECTs because an ASSERT returns without a value, which a lambda returning a string cannot
    // do.
    const auto occasions = [](const std::string &seed) {
        const RunResult r = murn_run({"--arm", "enable runmod 2 action=fail prob=50 seed=" + seed},
                                     {"pid", "init:runmod", "calls:40"});
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_EQ(r.err, "");
        // The "<libmurn>" of the next entry closes the match, so seed=7 cannot be satisfied by a
        // longer number such as seed=70. A missing log becomes an empty string and fails the check
        // instead of being dereferenced.
        EXPECT_NE(r.log.value_or("").find("<murn_ctl> armed runmod FIP 2: action 2, repeat 0, triggers: prob=50% "
                                          "seed=" + seed + "<libmurn>"),
                  std::string::npos)
            << r.log.value_or("(no log)");
        return without_pid(r.run.out);
    };
    const std::string first = occasions("7");
    // One digit for each of the 40 calls, 18 of them 1. Comparing with a fixed text, not only with
    // a second run, is what holds every target to the same sequence; a change to the generator or
    // to how draws are used shows up here.
    EXPECT_EQ(first, "init runmod: 0\ncalls: 1001000110110110000111011000001001101100\n");
    EXPECT_EQ(occasions("7"), first);
    // A different seed must give a different pattern, or the seed would have no effect and the two
    // checks above could still pass.
    EXPECT_NE(occasions("8"), first);
}

// Through murn-run or not, a module initialises with the same result, the
// same table (the client's rows, then the built-ins) and the same log lines.
TEST(StartUpInit, SameResultTableAndLogAsTheConsolesOwnCall) {
    const std::vector<std::string> steps = {"pid", "init:runmod", "init:ghost", "show"};
    // The direct run uses the client that calls the console itself, the other run the client that
    // knows nothing of it. The direct run's log comes with its ClientRun, while the log of the run
    // through murn-run is found by the printed id.
    const ClientRun direct = run_client("run_console_client", steps);
    const RunResult through = murn_run({}, steps);
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    ASSERT_EQ(through.run.exit_code, 0) << through.run.err;
    // The two processes have different ids, so the "pid" lines are dropped before comparing.
    EXPECT_EQ(without_pid(through.run.out), without_pid(direct.out));
    // Equal outputs could both lack the built-ins, so this pins one: the client's table ends at
    // action 1, which makes "fail" number 2.
    EXPECT_NE(direct.out.find("\tAction ID: 2 -> fail\n"), std::string::npos) << direct.out;
    EXPECT_EQ(through.log, direct.log);
    EXPECT_EQ(through.err, "");
}

// Lines refused before the program starts: murn-run exits 2, names each bad
// line, and the program never runs.
struct RefusalCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> env;
    // Messages count its lines from 1, comments and blank lines included: in conf_line the bad
    // line follows a comment, a good line and a blank, and is reported as 4.
    std::string conf;
    std::string err;  // {conf} stands for the file's path
};

std::ostream &operator<<(std::ostream &os, const RefusalCase &c) {
    return os << c.name;
}

// Shares the method of StartUpArming but expects a refusal, so a row here needs no program or
// program output.
class CheckedBeforeStart : public testing::TestWithParam<RefusalCase> {};

TEST_P(CheckedBeforeStart, ExitsTwoNamingTheLine) {
    const RefusalCase &c = GetParam();
    Files files;
    const std::string conf = files.write("start.conf", c.conf);
    const RunResult r = murn_run(with_conf(c.options, conf), {"pid", "init:runmod"}, with_conf(c.env, conf));
    EXPECT_EQ(r.run.exit_code, 2);
    // Had the program started, its "pid" step would have printed something; empty output is the
    // proof that it never ran.
    EXPECT_EQ(r.run.out, "");
    std::string expected = c.err;
    // Replaces one {conf} only, so a row's expected text may name the file once.
    if (const std::size_t at = expected.find("{conf}"); at != std::string::npos) {
        expected.replace(at, 6, conf);
    }
    // Only the beginning is compared, since the rows for mistakes on the command line stop at the
    // first words of the usage text. substr shortens itself when the error is shorter than
    // expected, and the comparison then fails.
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
}

// The console's list of enable's options, which its unknown-option error gives.
const std::string enable_takes = "(enable takes repeat=, action=, scope=, skip=, every=, prob=, seed=, arg1= to arg4=, tid=, "
                                 "pid=, caller=, errno=, ms=, timeout=, bytes=, data=)\n";

// The numbers in the messages follow the source of the line. --arm counts the option's
// occurrences, good ones included, so every_bad_line_named reports 1 and 3. MURN_ARM skips empty
// items, so the one after "; ;" is item 2, not 3. Columns start at 1: "enable runmod 2 action=2"
// has 24 characters, which puts the control byte behind it at column 25. The 64 letters in
// module_name_too_long are one more than the longest name allowed.
const RefusalCase refusal_cases[] = {
    {"unknown_option", {"--arm", "enable runmod 2 bogus=1"}, {}, "",
     "murn-run: --arm 1: error: unknown option 'bogus=1' " + enable_takes},
    {"malformed_id", {"--arm", "enable runmod 2 action=2", "--arm", "enable runmod 2nd"}, {}, "",
     "murn-run: --arm 2: error: malformed number '2nd' for the FIP id\n"},
    {"neither_id_nor_name", {"--arm", "enable runmod first-call action=2"}, {}, "",
     "murn-run: --arm 1: error: 'first-call' is neither a FIP id nor a FIP name (a C identifier)\n"},
    {"out_of_range_number", {"--arm", "enable runmod 2 repeat=99999999999"}, {}, "",
     "murn-run: --arm 1: error: number '99999999999' for repeat= is outside the signed 32-bit range\n"},
    {"usage", {"--arm", "enable runmod"}, {}, "",
     "murn-run: --arm 1: error: usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]\n"},
    {"not_enable", {"--arm", "disable runmod 2"}, {}, "", "murn-run: --arm 1: error: 'disable' is not an enable command\n"},
    {"empty_arm", {"--arm", "  "}, {}, "", "murn-run: --arm 1: error: empty line\n"},
    {"every_bad_line_named", {"--arm", "enable runmod -x", "--arm", "enable runmod 2 action=2", "--arm", "modules"}, {},
     "",
     "murn-run: --arm 1: error: malformed number '-x' for the FIP id\n"
     "murn-run: --arm 3: error: 'modules' is not an enable command\n"},
    {"murn_arm_item", {}, {"MURN_ARM=enable runmod 2 action=2; ; enable runmod 2 repeat=two"}, "",
     "murn-run: MURN_ARM item 2: error: malformed number 'two' for repeat=\n"},
    {"conf_line", {"--conf", "{conf}"}, {}, "# comment\nenable runmod 2 action=2\n\nenable runmod 2 action=2 x=1\n",
     "murn-run: {conf}:4: error: unknown option 'x=1' " + enable_takes},
    {"prob_zero", {"--arm", "enable runmod 2 action=fail prob=0"}, {}, "",
     "murn-run: --arm 1: error: prob= takes a percentage above 0 and at most 100, with up to 4 decimals, not '0'\n"},
    {"errno_unknown", {"--arm", "enable runmod 2 action=errno errno=EFOO"}, {}, "",
     "murn-run: --arm 1: error: errno= takes an E... name of <errno.h> or a number 1..4095, not 'EFOO'\n"},
    {"ms_with_fail", {"--arm", "enable runmod 2 action=2", "--arm", "enable runmod 2 action=fail ms=5"}, {}, "",
     "murn-run: --arm 2: error: ms= goes only with action=sleep\n"},
    {"timeout_with_client_action", {"--arm", "enable runmod 2 action=client_fail timeout=5"}, {}, "",
     "murn-run: --arm 1: error: timeout= goes only with action=pause\n"},
    {"session_scope", {"--arm", "enable runmod 2 action=fail scope=session"}, {}, "",
     "murn-run: --arm 1: error: scope=session needs a connection of the control socket, which murn_ctl_exec has not\n"},
    {"murn_conf_line", {}, {"MURN_CONF={conf}"}, "enable runmod 2 action=2\x01\n",
     "murn-run: {conf}:1: error: control byte \\x01 at column 25\n"},
    // names no module can have: longer than a root record's name field holds, or not a symbol's
    {"module_name_too_long", {"--arm", "enable " + std::string(64, 'm') + " 1 action=1"}, {}, "",
     "murn-run: --arm 1: error: no module can be named '" + std::string(64, 'm') +
         "': a module's name is 1 to 63 letters, digits and underscores\n"},
    {"module_name_not_a_symbol", {}, {"MURN_ARM=enable run-mod 2 action=2"}, "",
     "murn-run: MURN_ARM item 1: error: no module can be named 'run-mod': a module's name is 1 to 63 letters, "
     "digits and underscores\n"},
    {"unreadable_conf", {"--conf", "/nonexistent/start.conf"}, {}, "",
     "murn-run: cannot read /nonexistent/start.conf: No such file or directory\n"},
    {"unknown_murn_run_option", {"--bogus"}, {}, "", "murn-run: unknown option '--bogus'\nusage: murn-run "},
    {"murn_serve_value", {}, {"MURN_SERVE=yes"}, "", "murn-run: MURN_SERVE is 'yes', not 0 or 1\nusage: murn-run "},
};

INSTANTIATE_TEST_SUITE_P(Lines, CheckedBeforeStart, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<RefusalCase> &p) { return std::string(p.param.name); });

// Calls run_client directly because murn_run would add "--" and a program, the very things left
// out here.
TEST(MurnRunUsage, WithoutAProgramOrAValueExitsTwo) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--serve"}, {"--arm"}, {"--conf"}}) {
        const ClientRun run = run_client("murn-run", args);
        EXPECT_EQ(run.exit_code, 2);
        // An empty list and a lone --serve lack a program; --arm and --conf at the end lack their
        // value, which is reported first. args.empty() is tested before args[0], and the other
        // branch is reached only when there is an args[0].
        EXPECT_TRUE(run.err.starts_with(args.size() < 2 && (args.empty() || args[0] == "--serve")
                                            ? "murn-run: no program to run\nusage: murn-run "
                                            : "murn-run: " + args[0] + " needs a value\nusage: murn-run "))
            << run.err;
    }
}

// Lines that pass the check but not their module: each is an error on
// stderr and in the program's log; the program runs on, and once it has
// exited 0, murn-run names the line again and exits 125.
struct LateRefusal {
    const char *name;
    // Must start with "enable " and a module name followed by a blank, because the test cuts the
    // module's name out of it by position.
    std::string line;
    // Given without "pid", which the test puts in front. Rows include a "call" so that the good
    // line can show its effect.
    std::vector<std::string> steps;
    // The text after "error: ", which must be the same in all three places: at once on stderr, in
    // the closing report and in the program's log.
    std::string message;
};

std::ostream &operator<<(std::ostream &os, const LateRefusal &c) {
    return os << c.name;
}

class RefusedAtInit : public testing::TestWithParam<LateRefusal> {};

TEST_P(RefusedAtInit, ErrorOnStderrAndInTheLog) {
    const LateRefusal &c = GetParam();
    std::vector<std::string> steps = {"pid"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    // The bad line comes second, after one that is good. That fixes its name as "--arm 2" and lets
    // the last check show that a refusal does not take the other line with it.
    const RunResult r = murn_run({"--arm", "enable runmod 2 action=2", "--arm", c.line}, steps);
    EXPECT_EQ(r.run.exit_code, 125) << r.run.err;
    // 7 is the length of "enable ". For "enable ghost 1 action=1" the next blank is at 12, and 12
    // - 7 = 5 characters from position 7 give "ghost".
    const std::string module = c.line.substr(7, c.line.find(' ', 7) - 7);
    // The first line is the error raised while the program runs; the other two come from murn-run
    // after its end. The count is 1 because the good line did arm.
    EXPECT_EQ(r.err, "murn-run: --arm 2: error: " + c.message + "\n" +
                         "murn-run: --arm 2: refused when module " + module + " was initialised: error: " + c.message +
                         "\nmurn-run: the program exited 0, but 1 start-up line armed nothing: exit status 125 "
                         "(--lenient: the program's own)\n");
    ASSERT_TRUE(r.log.has_value());
    EXPECT_NE(r.log->find("<murn_ctl> start-up line --arm 2 refused: error: " + c.message), std::string::npos)
        << *r.log;
    // the good line still armed its FIP
    EXPECT_NE(r.run.out.find("call: fault\n"), std::string::npos) << r.run.out;
}

// These lines are well formed, and only the module's own table can show them wrong. first_cal is a
// valid C identifier, so it gets past the early check that stops first-call in refusal_cases.
// Likewise ms=5 is refused early beside action=fail, but beside action=2 only once the table says
// what action 2 is.
const LateRefusal late_refusals[] = {
    {"fip_out_of_range", "enable runmod 9 action=2", {"init:runmod", "call"},
     "FIP id 9 out of range 1..3 of module runmod"},
    {"action_not_in_table", "enable runmod 3 action=99", {"init:runmod", "call"}, "module runmod has no action 99"},
    {"action_name_not_in_table", "enable runmod 3 action=two", {"init:runmod", "call"},
     "module runmod has no action named 'two'"},
    // an action id is the module's to resolve
    {"ms_with_action_id", "enable runmod 3 action=2 ms=5", {"init:runmod", "call"},
     "ms= goes only with action=sleep"},
    {"free_action_unnamed", "enable runmod 3", {"init:runmod", "call"},
     "FIP 3 of module runmod has a free action: give action=A"},
    {"module_unknown", "enable ghost 1 action=1", {"init:runmod", "init:ghost", "call"}, "unknown module 'ghost'"},
    {"fip_name_unknown", "enable runmod first_cal action=2", {"init:runmod", "call"},
     "module runmod has no FIP named 'first_cal'"},
};

INSTANTIATE_TEST_SUITE_P(Lines, RefusedAtInit, testing::ValuesIn(late_refusals),
                         [](const testing::TestParamInfo<LateRefusal> &p) { return std::string(p.param.name); });

// A line whose module the program never initialises is named when the
// program ends, however it ends. A program that exited 0 so makes murn-run
// exit 125, unless --lenient; one that failed keeps its own status.
TEST(NeverInitialised, NamedWhenTheProgramEnds) {
    Files files;
    // The leading newline puts the command on the file's second line, so the report must say ":2:"
    // and not count commands alone.
    const std::string conf = files.write("start.conf", "\nenable other 1 action=1\n");
    const std::string named = "murn-run: --arm 1: module runmod was never initialised\n"
                              "murn-run: " + conf + ":2: module other was never initialised\n";
    const std::string status = "murn-run: the program exited 0, but 2 start-up lines armed nothing: exit status 125 "
                               "(--lenient: the program's own)\n";
    // Each row adds one closing step to the same two lines. The status message is expected only
    // where murn-run turns a 0 into 125: with --lenient, or when the program fails by itself, the
    // modules are still named but nothing is said about the status.
    const struct {
        std::vector<std::string> options;
        const char *end;
        int status;
        std::string err;
    } cases[] = {
        {{}, "exit:0", 125, named + status},
        {{"--lenient"}, "exit:0", 0, named},
        {{}, "exit:4", 4, named},
        {{}, "raise:15", 128 + SIGTERM, named},
    };
    for (const auto &c : cases) {
        std::vector<std::string> options = c.options;
        // Both lines go in after the row's own options; the --arm line is reported before the one
        // from the file.
        options.insert(options.end(), {"--arm", "enable runmod 2 action=2", "--conf", conf});
        // There is no init step, so neither runmod nor other is initialised and both lines stay
        // unused.
        const RunResult r = murn_run(options, {"pid", c.end});
        EXPECT_EQ(r.run.exit_code, c.status) << c.end;
        EXPECT_EQ(r.err, c.err) << c.end;
    }
}

// murn-run's exit status is the program's; a signal's end is 128+N.
struct StatusCase {
    const char *name;
    std::string step;
    // What murn-run must exit with. For a signal it is 128 plus its number: 143 for SIGTERM (15),
    // 137 for SIGKILL (9), 134 for SIGABRT (6).
    int status;
};

std::ostream &operator<<(std::ostream &os, const StatusCase &c) {
    return os << c.name;
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, PassedThrough) {
    const StatusCase &c = GetParam();
    // runmod is initialised so that the line arms. Otherwise the "zero" row would end in 125, the
    // status for a line that armed nothing.
    const RunResult r = murn_run({"--arm", "enable runmod 2 action=2"}, {"pid", "init:runmod", c.step});
    EXPECT_EQ(r.run.exit_code, c.status) << r.run.err;
    // murn-run itself must exit normally and report the program's signal in its status, not die of
    // a signal too.
    EXPECT_EQ(r.run.signal, 0);
}

const StatusCase status_cases[] = {
    {"zero", "exit:0", 0},           {"seven", "exit:7", 7},          {"max", "exit:255", 255},
    {"sigterm", "raise:15", 128 + SIGTERM}, {"sigkill", "raise:9", 128 + SIGKILL}, {"sigabrt", "raise:6", 128 + SIGABRT},
};

INSTANTIATE_TEST_SUITE_P(Program, ExitStatus, testing::ValuesIn(status_cases),
                         [](const testing::TestParamInfo<StatusCase> &p) { return std::string(p.param.name); });

TEST(ExitStatus, ProgramThatCannotRun) {
    Files files;
    // Files::write creates an ordinary file without execute permission, which is why starting it
    // fails with "Permission denied".
    const std::string text = files.write("not-a-program", "no program\n");
    // The statuses are those a shell uses: 127 for a program that is not found, 126 for one that
    // is found but cannot be executed.
    const struct {
        std::string program;
        int status;
        std::string err;
    } cases[] = {
        {"/nonexistent/program", 127, "murn-run: cannot run /nonexistent/program: No such file or directory\n"},
        {text, 126, "murn-run: cannot run " + text + ": Permission denied\n"},
    };
    for (const auto &c : cases) {
        // A line is armed here too, yet the exact comparison below allows only the "cannot run"
        // message: a program that never ran gets no report of unused lines.
        const ClientRun run = run_client("murn-run", {"--arm", "enable runmod 2 action=2", "--", c.program});
        EXPECT_EQ(run.exit_code, c.status) << c.program;
        EXPECT_EQ(own_lines(run.err), c.err);
    }
}

// A signal sent to murn-run goes on to the program.
TEST(ExitStatus, SignalToMurnRunReachesTheProgram) {
    Files files;
    // The awaited file is never created, so the program stays alive until the signal comes.
    Background run("murn-run", murn_run_args({}, {"pid", "init:runmod", "waitfile:" + (files.dir() / "never")}),
                   run_env({}));
    // Waiting for this line makes sure the program is up before the signal is sent; a signal
    // during murn-run's own start would test something else.
    ASSERT_TRUE(run.wait_for("init runmod: 0\n")) << run.output();
    EXPECT_EQ(run.stop(SIGTERM), 128 + SIGTERM);
    // Called only to remove the log; the text it returns is not needed.
    take_program_logs(run.output());
}

// The program sees LD_PRELOAD as the user set it, without murn-run's
// variables; its children have neither the library nor the lines unless
// --follow.
TEST(Environment, ProgramAndChildrenFreeOfTheLibrary) {
    const std::vector<std::string> child = program_command("run_client", {"pid", "env", "init:runmod", "call"});
    // The words after "run" are the command of the child, which the program starts and whose
    // status it prints. Parent and child take the same steps, so their outputs can be compared
    // piece by piece.
    std::vector<std::string> steps = {"pid", "env", "init:runmod", "call", "run"};
    steps.insert(steps.end(), child.begin(), child.end());
    // The run has --serve, so it gets a runtime directory of its own and stays out of the user's.
    TempDir runtime;
    const RunResult r = murn_run({"--serve", "--arm", "enable runmod 2 action=2"}, steps,
                           {"XDG_RUNTIME_DIR=" + runtime.path()});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    // Used twice below, once for the program and once for its child, in the order in which the
    // "env" step prints the variables.
    const std::string unset =
        "LD_PRELOAD=(unset)\nMURN_RUN_LINES=(unset)\nMURN_RUN_REPORT=(unset)\nMURN_RUN_PRELOAD=(unset)\n"
        "MURN_RUN_FOLLOW=(unset)\nMURN_SERVE=(unset)\nMURN_ARM=(unset)\nMURN_CONF=(unset)\n";
    // The program has the library mapped although LD_PRELOAD is already unset in its environment,
    // and its call faults. The child inherits that environment, so it has no library and its call
    // is ok. Both halves are compared exactly, so a single leaked variable fails the test.
    EXPECT_EQ(without_pid(r.run.out), unset + "libmurn_run.so mapped: yes\ninit runmod: 0\ncall: fault\n" + unset +
                             "libmurn_run.so mapped: no\ninit runmod: 0\ncall: ok\nchild status 0\n");
    EXPECT_EQ(r.err, "");
}

TEST(Environment, FollowKeepsTheLibraryInChildren) {
    const std::vector<std::string> child = program_command("run_client", {"pid", "env", "init:runmod", "call"});
    // The parent has no "env" step here, so the variables and the mapping looked for below can
    // only have been printed by the child.
    std::vector<std::string> steps = {"pid", "init:runmod", "call", "run"};
    steps.insert(steps.end(), child.begin(), child.end());
    const RunResult r = murn_run({"--follow", "--arm", "enable runmod 2 action=2"}, steps);
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_NE(r.run.out.find("MURN_RUN_FOLLOW=1\n"), std::string::npos) << r.run.out;
    // The slash before the name and the newline after it match a path that ends in the library, as
    // in LD_PRELOAD, and not the "libmurn_run.so mapped" line.
    EXPECT_NE(r.run.out.find("/libmurn_run.so\n"), std::string::npos) << r.run.out;
    // The child's call faults as well, so the line was armed a second time, in the child's own
    // runmod.
    EXPECT_TRUE(r.run.out.ends_with("libmurn_run.so mapped: yes\ninit runmod: 0\ncall: fault\nchild status 0\n"))
        << r.run.out;
    EXPECT_EQ(r.err, "");
}

// A library the user preloads stays, before murn-run's, and is all that the
// program's children inherit.
TEST(Environment, UsersPreloadKept) {
    const std::string other = client_path("librun_other_preload.so");
    const std::vector<std::string> child = program_command("run_client", {"pid", "env"});
    std::vector<std::string> steps = {"pid", "env", "init:runmod", "call", "run"};
    steps.insert(steps.end(), child.begin(), child.end());
    const RunResult r = murn_run({"--arm", "enable runmod 2 action=2"}, steps, {"LD_PRELOAD=" + other});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    const std::string out = without_pid(r.run.out);
    // The newline right after the user's library shows that nothing of murn-run's is left behind
    // it in LD_PRELOAD.
    const std::string seen = "LD_PRELOAD=" + other + "\nMURN_RUN_LINES=(unset)\n";
    EXPECT_TRUE(out.starts_with(seen)) << out;
    // Joins the end of the program's output to the start of the child's, so the user's value is
    // checked in both. This works because without_pid has removed the child's "pid" line from
    // between them.
    EXPECT_NE(out.find("libmurn_run.so mapped: yes\ninit runmod: 0\ncall: fault\n" + seen), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("libmurn_run.so mapped: no\nchild status 0\n")) << out;
    // loaded in murn-run (which has it in its environment), the program and the child; under
    // valgrind also in valgrind's own programs that start murn-run
    const std::string loaded = "other preload loaded\n";
    std::string expected = loaded + loaded + loaded;
    // Under valgrind the number of extra loads is not fixed, so the expected text grows by whole
    // lines until it is as long as the real one. With five lines on stderr, two are added to the
    // three. Any other text still fails the comparison, since only copies of this line are added.
    while (wrapped_by_valgrind() && expected.size() < r.err.size()) {
        expected += loaded;
    }
    EXPECT_EQ(r.err, expected);
}

// The id of the program under murn-run, once it has printed it and
// initialised runmod; empty when it did not.
std::string started_program(Background &run) {
    // The position found is where the id begins, just after "pid ". The second wait makes sure
    // that the line is complete before its newline is looked up, and that runmod exists before a
    // caller has murnctl arm it.
    const auto at = run.wait_for("pid ");
    if (!at || !run.wait_for("init runmod: 0\n")) {
        return "";
    }
    return run.output().substr(*at, run.output().find('\n', *at) - *at);
}

// Takes the environment as it is, without run_env: callers pass the one murn-run was started with,
// so that both use the same XDG_RUNTIME_DIR and murnctl can find the program.
ClientRun murnctl(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    ClientOptions options;
    options.env = env;
    return run_client("murnctl", args, options);
}

// --serve and MURN_SERVE=1: murnctl -l finds the program, and what murnctl
// arms reaches it.
TEST(Serve, MurnctlFindsAndDrivesTheProgram) {
    // The first round serves by the option, the second by the variable; the rest is the same, with
    // fresh directories for each.
    for (const bool by_option : {true, false}) {
        Files files;
        TempDir runtime;
        std::vector<std::string> env = run_env({"XDG_RUNTIME_DIR=" + runtime.path()});
        if (!by_option) {
            env.push_back("MURN_SERVE=1");
        }
        // Does not exist yet. The program waits for it between its initialisation and its call,
        // which gives murnctl time to arm the FIP first.
        const std::string go = files.dir() / "go";
        Background run("murn-run",
                       murn_run_args(by_option ? std::vector<std::string>{"--serve"} : std::vector<std::string>{},
                                     {"pid", "init:runmod", "waitfile:" + go, "call"}),
                       env);
        const std::string pid = started_program(run);
        ASSERT_FALSE(pid.empty()) << run.output();
        const ClientRun listed = murnctl({"-l"}, env);
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        // The tab ends the id, so a longer one that starts with the same digits does not match.
        EXPECT_NE(listed.out.find(pid + "\t"), std::string::npos) << listed.out;
        const ClientRun armed = murnctl({pid, "enable", "runmod", "2", "action=2"}, env);
        EXPECT_EQ(armed.exit_code, 0) << armed.err;
        EXPECT_EQ(armed.out, "armed runmod FIP 2 (the program's first call fails): action 2 \"fail\", no repeat limit\n");
        // Creates the empty file; the temporary stream is closed at the end of the statement, and
        // the program goes on to its call.
        std::ofstream(go) << "";
        EXPECT_TRUE(run.wait_for("call: fault\n")) << run.output();
        // The program ends by itself with 0. No start-up line was given, so none can turn that
        // into 125.
        EXPECT_EQ(run.stop(0), 0) << run.output();
        take_program_logs(run.output());
    }
}

// scripts/demo.sh's last part: the demo, which arms its own faults as its
// story goes, run for one tick under murn-run with the script's start-up
// line; the read error is armed before the first tick and the summary
// counts it.
TEST(Demo, FaultArmedAtStartUpShowsInTheFirstTick) {
    if (access(client_path("murn_demo").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the demo is not built";
    }
    // A script that cannot be read counts as empty, and the ASSERT below then fails with its
    // message.
    const std::string script = read_file(std::string(MURN_TEST_SOURCE_ROOT) + "/scripts/demo.sh").value_or("");
    // The newline in front accepts the assignment only at the start of a line, not in a comment or
    // after other text.
    const std::string key = "\nstart_up_fault='";
    const std::size_t at = script.find(key);
    ASSERT_NE(at, std::string::npos) << "scripts/demo.sh arms no start-up fault";
    const std::size_t from = at + key.size();
    // Takes what stands between the quotes: find gives the closing quote's position in the whole
    // script, so the start is subtracted to get a length. For start_up_fault='abc' the result is
    // abc.
    const std::string line = script.substr(from, script.find('\'', from) - from);
    ClientOptions options;
    options.env = run_env({});
    // murn_run is no help here, as it finds logs by "pid" lines. The demo's own options stand
    // after the "--", so murn-run passes them on and does not read them as its own.
    const ClientRun run =
        run_client("murn-run", murn_run_args({"--arm", line}, {"--ticks", "1", "--tick-ms", "0"}, "murn_demo"), options);
    // the demo's own log, which it names
    const std::string log_key = "of the debug log ";
    // The path runs from the key to the next colon. The log is removed before the ASSERT on the
    // exit status, so a failed run does not leave it behind.
    if (const std::size_t log_at = run.out.find(log_key); log_at != std::string::npos) {
        const std::size_t start = log_at + log_key.size();
        unlink(run.out.substr(start, run.out.find(':', start) - start).c_str());
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(own_lines(run.err), "");
    // Each part is looked for by itself, so their order is not checked. They describe one course
    // of events: with a repeat of 2, sensor 3 fails, is retried, fails again and is shown as "--"
    // in tick 1.
    for (const std::string &part : {
             std::string("\tFIP ID: 2\n\t\tName: read_fails\n\t\tDescription: reading a sensor misbehaves\n"
                         "\t\tEnabled: yes\n\t\tAction ID: 1\n\t\tRepeat Count: 2\n"),
             std::string("  sensor 3: read error, retrying\n  sensor 3: read error, reading lost\n"
                         "tick  1  collector: 1=21.0 2=22.3 3=-- 4=23.9\n"),
             std::string("  <murn_ctl> armed sensor FIP 2: action 1, repeat 2, with data\n"),
         }) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\nin:\n" << run.out;
    }
    // The two firings add up: one led to the retry, the other to the lost reading.
    EXPECT_TRUE(run.out.ends_with("\nwhat each fault did:\n  sensor FIP 2 (reading a sensor misbehaves), "
                                  "\"read error\": fired 2 times, 1 retry, 1 reading lost\n"))
        << run.out;
}

// A pause armed at start-up holds the program's first call until the
// operator releases it with murnctl over the socket murn-run serves.
TEST(Serve, StartUpPauseReleasedByMurnctlWakeup) {
    Files files;
    TempDir runtime;
    const std::vector<std::string> env = run_env({"XDG_RUNTIME_DIR=" + runtime.path()});
    // the program stays until the test has wakeup's reply
    const std::string done = files.dir() / "done";
    // With repeat=1 only the first call is held; the second must go through without another
    // wakeup.
    Background run("murn-run",
                   murn_run_args({"--serve", "--arm", "enable runmod 2 action=pause repeat=1"},
                                 {"pid", "init:runmod", "call", "call", "waitfile:" + done}),
                   env);
    const std::string pid = started_program(run);
    ASSERT_FALSE(pid.empty()) << run.output();
    // Returns once the pause has fired, so the next check does not race with the program: by then
    // the first call has been reached and its thread is held.
    const ClientRun reached = murnctl({pid, "wait", "runmod", "2", "fired=1"}, env);
    EXPECT_EQ(reached.exit_code, 0) << reached.err << reached.out;
    EXPECT_EQ(reached.out, "reached runmod FIP 2 fired=1: hits=1 fired=1 paused=1\n");
    // No call has returned yet. Without the wait above, this could also hold merely because the
    // program had not got that far.
    EXPECT_EQ(run.output().find("call:"), std::string::npos) << run.output();
    const ClientRun woken = murnctl({pid, "wakeup", "runmod", "2"}, env);
    EXPECT_EQ(woken.exit_code, 0) << woken.err << woken.out;
    EXPECT_EQ(woken.out, "released 1 thread paused at runmod FIP 2\n");
    // Both calls end ok: a released pause lets the call carry on and injects no fault.
    EXPECT_TRUE(run.wait_for("init runmod: 0\ncall: ok\ncall: ok\n")) << run.output();
    std::ofstream(done) << "";
    // Status 0 also shows that the start-up line did arm, since an unused one would have made it
    // 125.
    EXPECT_EQ(run.stop(0), 0) << run.output();
    take_program_logs(run.output());
}

}  // namespace
}  // namespace murn::test
