// SPDX-License-Identifier: MIT
// The demo: the scripted story shows the effect of every fault it arms,
// the interactive mode takes console commands on standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "support/background.hpp"
#include "support/client_process.hpp"

namespace murn::test {
namespace {

// Runs the built demo as a child process and holds its output, exit status and debug log to fixed
// expectations. Each test skips when the executable is not there. The scripted run is checked as
// an ordered sequence of texts, the interactive one gets its commands from a file put on standard
// input and is checked without order, and the last two tests cover the command line. The expected
// texts are literal, so a changed wording or reading in the demo needs the same change here.
bool demo_built() {
    return access(client_path("murn_demo").c_str(), X_OK) == 0;
}

// Each part must appear in the output, in this order.
void expect_in_order(const std::string &out, const std::vector<std::string> &parts) {
    std::size_t at = 0;
    for (const std::string &part : parts) {
        // The search resumes where the last match ended, so a text listed twice has to occur
        // twice. Other output may stand between two parts, but not inside one.
        const std::size_t found = out.find(part, at);
        // A failed ASSERT returns from this helper only; the calling test goes on to its remaining
        // checks.
        ASSERT_NE(found, std::string::npos) << "missing, or out of order:\n" << part << "\nin:\n" << out;
        at = found + part.size();
    }
}

TEST(Demo, ScriptedStoryShowsWhatEachFaultDid) {
    // The skip macro works by returning from the function it stands in, so it has to be in the
    // test body and can't move into the helper.
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    const ClientRun run = run_client("murn_demo", {"--tick-ms", "0"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Adjacent literals without a comma form one part and must appear without a gap; a comma
    // allows other lines between. The counts agree with one another: repeat 2 on sensor 3 gives
    // one retry and one lost reading in tick 3. Under prob=25%, two ticks of four sends make
    // hits=8, and the gaps at sensor 2 in tick 14 and sensor 3 in tick 15 make fired=2. With the
    // two drops of ticks 8 and 9, that is the 4 dropped readings of the summary.
    expect_in_order(run.out, {
        "> modules    # the modules of this process\n\tModule name: sensor\n\tModule name: uplink\n",
        "tick  1  collector: 1=21.0 2=22.3 3=22.6 4=23.9\n",
        // a read error for sensor 3 only, twice: retried, then the reading is lost
        "armed sensor FIP 2 (reading a sensor misbehaves): action 1 \"read error\", repeat 2, data 9 bytes\n",
        "  sensor 3: read error, retrying\n  sensor 3: read error, reading lost\n"
        "tick  3  collector: 1=21.4 2=21.7 3=-- 4=23.3\n",
        "tick  4  collector: 1=21.1 2=22.4 3=22.7 4=24.0\n",
        // the fixed action moves sensor 1 by the amount in the user data
        "armed sensor FIP 3 (calibration drifts the value): action 3 \"offset value\" (fixed), repeat 3, data 15 bytes\n",
        "tick  5  collector: 1=25.3(implausible) 2=22.1 3=22.4 4=23.7\n"
        "tick  6  collector: 1=26.0(implausible) 2=21.8 3=23.1 4=23.4\n",
        "  sensor 4: value stuck at 23.4\ntick  7  collector: 1=25.7(implausible) 2=22.5 3=22.8 4=23.4\n",
        // readings of sensor 2 dropped on the way, twice
        "tick  8  collector: 1=20.9 2=-- 3=22.5 4=23.8\ntick  9  collector: 1=21.6 2=-- 3=23.2 4=23.5\n",
        // first tries time out, retries get through
        "  uplink: sensor 1 timed out on try 1, retrying\n  uplink: sensor 2 timed out on try 1, retrying\n"
        "  uplink: sensor 3 timed out on try 1, retrying\n  uplink: sensor 4 timed out on try 1, retrying\n"
        "tick 10  collector: 1=21.3 2=21.6 3=22.9 4=23.2\n",
        "disarmed uplink FIP 2 (sending a reading misbehaves)\n",
        "tick 11  collector: 1=21.0 2=22.3 3=22.6 4=23.9\n",
        // one outage: the readings arrive a tick late
        "  uplink: link down, holding this tick's readings\ntick 12  collector: nothing, the link is down\n"
        "tick 13  collector: 1=21.4 2=21.7 3=23.0 4=23.3 + late from tick 12: 1=21.7 2=22.0 3=23.3 4=23.6\n",
        // a seeded probability: the same sends drop on every run
        "armed uplink FIP 2 (sending a reading misbehaves): action 1 \"drop reading\", no repeat limit, "
        "triggers: prob=25% seed=12\n",
        "tick 14  collector: 1=21.1 2=-- 3=22.7 4=24.0\ntick 15  collector: 1=20.8 2=22.1 3=-- 4=23.7\n",
        "FIP 2 send_fails armed hits=8 fired=2 paused=0\n",
        // the service pauses at sensor 2's read until the operator releases it
        "armed sensor FIP 2 (reading a sensor misbehaves): action 7 \"pause\", repeat 1, triggers: arg1=0x2\n",
        "> wait sensor 2 fired=1 timeout=5000    # until the read has reached the pause\n"
        "reached sensor FIP 2 fired=1: hits=2 fired=1 paused=1\n",
        "FIP 2 read_fails armed hits=2 fired=1 paused=1\n",
        "> wakeup sensor 2    # the operator lets it go on\nreleased 1 thread paused at sensor FIP 2\n\n"
        "tick 16  collector: 1=21.5 2=21.8 3=23.1 4=23.4\n",
        "\t\tDescription: the link to the collector goes down\n\t\tEnabled: no\n\t\tAction ID: 3\n\t\tRepeat Count: 0\n",
        "error: FIP id 9 out of range 1..3 of module sensor\n",
        "error: module uplink has no action 12\n",
        "error: FIP 3 of module sensor has the fixed action 3\n",
        "error: unknown module 'radio'\n",
        "module sensor has a user-input handler\n",
        "last 12 entries of the debug log /log/libmurn." + std::to_string(run.pid) + ":\n",
        "  <murn_ctl> armed sensor FIP 2: action 7, repeat 1, triggers: arg1=0x2\n",
        "  <murn_ctl> woke sensor FIP 2: 1 released\n",
        "\nwhat each fault did:\n"
        "  sensor FIP 2 (reading a sensor misbehaves), \"read error\": fired 2 times, 1 retry, 1 reading lost\n"
        "  sensor FIP 2 (reading a sensor misbehaves), \"stuck value\": fired 1 time, 1 stale reading\n"
        "  sensor FIP 3 (calibration drifts the value), \"offset value\": fired 3 times, 3 values shifted "
        "(3 flagged implausible)\n"
        "  uplink FIP 2 (sending a reading misbehaves), \"drop reading\": fired 4 times, 4 readings dropped on the way\n"
        "  uplink FIP 2 (sending a reading misbehaves), \"send timeout\": fired 4 times, 4 retries\n"
        "  uplink FIP 3 (the link to the collector goes down), \"link down\": fired 1 time, "
        "4 readings delivered late\n",
    });
    // The ordered search accepts trailing text, so this also pins the summary's last line as the
    // end of the output.
    EXPECT_TRUE(run.out.ends_with("4 readings delivered late\n"));
    ASSERT_TRUE(run.log.has_value());
    // The log is a separate text, so its search starts again from the top. The rejected entry
    // shows that the comparator was asked and declined, which standard output does not tell.
    expect_in_order(*run.log, {
        "<murn_ctl> armed sensor FIP 2: action 1, repeat 2, with data",
        "<libmurn> fip_action: FIP ID 2 (reading a sensor misbehaves) rejected by comparator",
        "<murn_ctl> disarmed uplink FIP 2",
        "<murn_ctl> armed uplink FIP 2: action 1, repeat 0, triggers: prob=25% seed=12",
        "<murn_ctl> woke sensor FIP 2: 1 released",
    });
}

TEST(Demo, InteractiveModeTakesCommandsOnStandardInput) {
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    TempDir dir;
    const std::string input = dir / "input";
    {
        std::FILE *f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The 8 characters of sensor=2 are reported below as 9 bytes. The second command names a
        // module that does not exist, so one input covers both an accepted and a refused command.
        std::fputs("enable sensor 2 action=1 repeat=1 data=sensor=2\nshow nosuch\n", f);
        // Closing flushes the buffered text, so this must come before the client starts and reads
        // the file.
        std::fclose(f);
    }
    ClientOptions options;
    // The lambda keeps its own copy of the path. dup2 returns the new descriptor, which is 0 for
    // standard input, so comparing with 0 tests for success; a failed open gives false without
    // reaching dup2.
    options.in_child = [input] {
        const int fd = open(input.c_str(), O_RDONLY);
        return fd >= 0 && dup2(fd, STDIN_FILENO) == 0;
    };
    const ClientRun run = run_client("murn_demo", {"--interactive", "--ticks", "3", "--tick-ms", "20"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // the service and the console print from their own threads
    for (const char *part : {
             "armed sensor FIP 2 (reading a sensor misbehaves): action 1 \"read error\", repeat 1, data 9 bytes\n",
             "error: unknown module 'nosuch'\n",
             "  sensor 2: read error, retrying\n",
         }) {
        // Each search starts at the beginning of the output, so the three texts may come in
        // whichever order the threads print them.
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\nin:\n" << run.out;
    }
    // With repeat=1 the first read fails and its retry gets through, so the summary has one retry
    // and no lost reading, unlike the scripted run with repeat 2.
    EXPECT_TRUE(run.out.ends_with(
        "\nwhat each fault did:\n"
        "  sensor FIP 2 (reading a sensor misbehaves), \"read error\": fired 1 time, 1 retry\n"))
        << run.out;
}

// --ticks ends the story early; an option's value follows it as the next
// word or after '='.
TEST(Demo, TakesOptionValuesEitherWay) {
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    const std::vector<std::string> cases[] = {
        {"--ticks", "1", "--tick-ms", "0"},
        {"--ticks=1", "--tick-ms=0"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.front());
        const ClientRun run = run_client("murn_demo", args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("tick  1  collector: 1=21.0 2=22.3 3=22.6 4=23.9\n"), std::string::npos) << run.out;
        // Tick numbers are padded to two places, hence the two blanks before the 2.
        EXPECT_EQ(run.out.find("tick  2 "), std::string::npos) << run.out;
        // The story arms its first fault after tick 1, so a run of one tick ends with nothing
        // fired.
        EXPECT_TRUE(run.out.ends_with("\nwhat each fault did:\n  no fault fired\n")) << run.out;
    }
}

// Anything that is not one of its options, or an option without its valid
// argument, gets the usage on stderr and status 2; --help gets it on stdout.
TEST(Demo, RefusesUnknownOptions) {
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    // The refused cases include a missing value, a value that is no number or is negative, a value
    // given to an option that takes none, and a plain word. An error ahead of --help wins: that
    // pair still ends with status 2.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        bool usage_on_stdout;
    } cases[] = {
        {{"--tick-ms", "x"}, 2, false},
        {{"--tick-ms=-1"}, 2, false},
        {{"--ticks"}, 2, false},
        {{"--bogus"}, 2, false},
        {{"--serve=yes"}, 2, false},
        {{"-x"}, 2, false},
        {{"story"}, 2, false},
        {{"--tick"}, 2, false},  // tick-ms or ticks
        {{"--bogus", "--help"}, 2, false},
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
    };
    for (const auto &c : cases) {
        std::string described;
        for (const std::string &a : c.args) {
            described += " " + a;
        }
        SCOPED_TRACE("murn_demo" + described);
        const ClientRun run = run_client("murn_demo", c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Usage is expected on one stream only; the other has to stay empty, so a message printed
        // to both fails.
        const std::string &usage = c.usage_on_stdout ? run.out : run.err;
        EXPECT_EQ(c.usage_on_stdout ? run.err : run.out, "");
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test that does not scan the rest.
        EXPECT_EQ(usage.rfind("usage: murn_demo ", 0), 0u) << usage;
        EXPECT_TRUE(usage.ends_with("otherwise until stopped)\n")) << usage;
    }
}

}  // namespace
}  // namespace murn::test
