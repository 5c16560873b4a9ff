// SPDX-License-Identifier: MIT
// murnctl end to end: the demo serves its control socket, murnctl drives it
// the way an operator does, and the demo's own output shows the faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "background.hpp"
#include "support/client_process.hpp"

namespace murn::test {
namespace {

// Runs the built murnctl as a child process and compares its exit status, stdout and stderr with
// exact text. The long test starts murn_demo in a temporary runtime directory and takes it through
// one session: listing, arming, refusals, commands from standard input, a socket at the wrong
// path, and shutdown. Its steps share the demo's fault state and its growing output, so they
// depend on their order: the closing summary counts the faults fired earlier. The table test
// covers command lines and connections that fail, or print help, without any server.
const char *const usage_text =
    "usage: murnctl PID [COMMAND [ARG...]]\n"
    "       murnctl -s PATH [COMMAND [ARG...]]\n"
    "       murnctl -l\n"
    "       murnctl -h | --help\n";

// A usage error is the message, the whole usage text and a hint, so a change to usage_text alters
// each of these expectations and the help text too. Connection errors carry no usage and are
// spelled out where they are expected.
std::string usage_error(const std::string &message) {
    return "murnctl: " + message + "\n" + usage_text + "(murnctl --help tells more)\n";
}

// What one murnctl run must leave behind. The exit code tells a refused command (1) from a usage
// or connection error (2), so both the code and the stream matter.
struct Expected {
    int exit_code;
    std::string out;
    std::string err;
};

// EXPECT rather than ASSERT: a mismatch is recorded and the calling test goes on with its next
// step. The exit code check prints stderr because that usually holds the reason.
void expect_run(const ClientRun &run, const Expected &e) {
    EXPECT_EQ(run.exit_code, e.exit_code) << "stderr: " << run.err;
    EXPECT_EQ(run.out, e.out);
    EXPECT_EQ(run.err, e.err);
}

// False when the demo is missing or not executable; the test that needs it is then skipped instead
// of failing.
bool demo_built() {
    return access(client_path("murn_demo").c_str(), X_OK) == 0;
}

// Commands on standard input instead of the terminal.
ClientOptions with_input(const std::string &file, const std::vector<std::string> &env) {
    ClientOptions options;
    options.env = env;
    // The file name is captured by value because the lambda is stored in the options and outlives
    // this function's parameters.
    options.in_child = [file] {
        const int fd = open(file.c_str(), O_RDONLY);
        // dup2() returns the new descriptor, and standard input is descriptor 0, so 0 means
        // success here. A failed open() gives false before dup2() is tried.
        return fd >= 0 && dup2(fd, STDIN_FILENO) == 0;
    };
    return options;
}

// Whether murnctl -l printed the line "PID<tab>COMMAND<tab>SOCKET".
bool listed(const std::string &out, const std::string &pid, const std::string &socket) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The tabs are part of the match: PID 12 must not match a line that starts with 123. The
        // command between the two fields is not compared.
        if (line.starts_with(pid + "\t") && line.ends_with("\t" + socket)) {
            return true;
        }
    }
    return false;
}

// The report is cut after FIP 2's description because the three state lines that follow are the
// ones the test changes. Each expectation puts its own Enabled, Action ID and Repeat Count between
// this head and the tail.
const std::string sensor_report_head =
    "Total number of Actions for sensor: 3\n"
    "\tAction ID: 1 -> read error\n"
    "\tAction ID: 2 -> stuck value\n"
    "\tAction ID: 3 -> offset value\n"
    "Total number of Fault injection points for sensor: 3\n"
    "\tFIP ID: 1\n\t\tDescription: __dummy_entry_\"sensor\"\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 2\n\t\tDescription: reading a sensor misbehaves\n";
const std::string sensor_report_tail =
    "\tFIP ID: 3\n\t\tDescription: calibration drifts the value\n\t\tEnabled: no\n\t\tAction ID: 3\n"
    "\t\tRepeat Count: 0\n";

TEST(Murnctl, DrivesTheServedDemo) {
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    TempDir runtime;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    Background demo("murn_demo", {"--serve", "--tick-ms", "20"}, env);
    // The path holds the demo's process id, so it can be built only once the demo runs: process
    // 4711 serves murn/4711/ctl.sock under the runtime directory.
    const std::string socket = runtime.path() + "/murn/" + std::to_string(demo.pid()) + "/ctl.sock";
    const std::string pid = std::to_string(demo.pid());
    ASSERT_TRUE(demo.wait_for("murn demo, served: process " + pid + ", control socket " + socket + "\n"))
        << demo.output();
    // A first tick with all four readings present shows the demo working before a fault is armed.
    ASSERT_TRUE(demo.wait_for("tick  1  collector: 1=21.0 2=22.3 3=22.6 4=23.9\n")) << demo.output();
    const auto murnctl = [&](const std::vector<std::string> &args, const ClientOptions &options = {}) {
        ClientOptions o = options;
        // The runtime directory is added to whatever the caller set, so murnctl looks where the
        // demo serves. That is why with_input() is given an empty environment below.
        o.env.insert(o.env.end(), env.begin(), env.end());
        return run_client("murnctl", args, o);
    };

    // -l finds it by its runtime directory (among any other serving processes)
    ClientRun run = murnctl({"-l"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(listed(run.out, pid, socket)) << run.out;

    expect_run(murnctl({pid, "modules"}),
               {0, "\tModule name: sensor\n\tModule name: uplink\nTotal number of modules containing FIP: 2\n", ""});
    expect_run(murnctl({pid, "show", "sensor"}),
               {0,
                sensor_report_head + "\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n" + sensor_report_tail,
                ""});

    // a fault armed from outside: sensor 3 fails to read, twice
    expect_run(murnctl({pid, "enable", "sensor", "2", "action=1", "repeat=2", "data=sensor=3"}),
               {0, "armed sensor FIP 2 (reading a sensor misbehaves): action 1 \"read error\", repeat 2, data 9 bytes\n",
                ""});
    // repeat=2 is used up by one reading: the first failure causes the retry, the second loses the
    // value. The position returned is where the next search starts, so "3=--" must come after the
    // loss.
    const auto lost = demo.wait_for("  sensor 3: read error, retrying\n  sensor 3: read error, reading lost\n");
    ASSERT_TRUE(lost) << demo.output();
    ASSERT_TRUE(demo.wait_for("3=--", *lost)) << demo.output();
    // After two firings the point has disarmed itself and its repeat count is 0, but the action ID
    // stays 1. The same server is reached by socket path this time.
    expect_run(murnctl({"-s", socket, "show", "sensor"}),
               {0,
                sensor_report_head + "\t\tEnabled: no\n\t\tAction ID: 1\n\t\tRepeat Count: 0\n" + sensor_report_tail,
                ""});

    // refused commands: status 1 and the console's message on stderr
    expect_run(murnctl({pid, "enable", "sensor", "9", "action=1"}),
               {1, "", "error: FIP id 9 out of range 1..3 of module sensor\n"});
    // A newline inside an argument would split one command into two lines, so murnctl refuses it
    // itself, with status 2 instead of the console's 1.
    expect_run(murnctl({pid, "show", "sensor\nmodules"}),
               {2, "", usage_error("a command word holds a control character")});

    // commands from standard input, one per line: the last status that failed
    const std::string input = runtime / "input";
    {
        // The failing command sits in the middle on purpose: the last one succeeds, yet status 1
        // is expected, so a later success must not hide an earlier failure.
        std::FILE *f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("enable uplink 2 action=1 repeat=1 data=sensor=4\nbogus\nhandler uplink\n", f);
        std::fclose(f);
    }
    // Taken before the fault is armed, so that the wait below can match only output written
    // afterwards.
    const std::size_t before_drop = demo.output().size();
    expect_run(murnctl({pid}, with_input(input, {})),
               {1,
                "armed uplink FIP 2 (sending a reading misbehaves): action 1 \"drop reading\", repeat 1, data 9 bytes\n"
                "module uplink has no user-input handler\n",
                "error: unknown command 'bogus' (try help)\n"});
    ASSERT_TRUE(demo.wait_for(" 4=--\n", before_drop)) << demo.output();

    // a socket at another process's path is not that process's
    mkdir((runtime.path() + "/murn/" + std::to_string(getpid())).c_str(), 0700);
    // The directory is named after this test's own process, which is alive, while the socket is
    // served by a child with another id. murnctl must therefore notice the mismatch itself instead
    // of reporting a missing process.
    Background planted("console_client",
                       {"serve", runtime.path() + "/murn/" + std::to_string(getpid()) + "/ctl.sock"});
    ASSERT_TRUE(planted.wait_for("serving ")) << planted.output();
    expect_run(murnctl({std::to_string(getpid()), "help"}),
               {2, "",
                "murnctl: " + runtime.path() + "/murn/" + std::to_string(getpid()) +
                    "/ctl.sock is not served by process " + std::to_string(getpid()) + "\n"});
    EXPECT_EQ(planted.stop(), 0);

    // Changing user needs root, so this step is left out in an ordinary run.
    if (running_as_root()) {
        // another user never gets through the private directory
        ClientOptions as_nobody;
        // Groups and group id go first: after setuid() the child would no longer have the
        // privilege to change them.
        as_nobody.in_child = [] { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; };
        expect_run(murnctl({"-s", socket, "show", "sensor"}, as_nobody),
                   {2, "", "murnctl: cannot connect to " + socket + ": Permission denied\n"});
    }

    EXPECT_EQ(demo.stop(), 0);
    // The totals follow from the faults armed above: repeat=2 on the sensor gives one retry and
    // one lost reading, repeat=1 on the uplink gives one dropped reading.
    EXPECT_TRUE(demo.output().ends_with(
        "\nwhat each fault did:\n"
        "  sensor FIP 2 (reading a sensor misbehaves), \"read error\": fired 2 times, 1 retry, 1 reading lost\n"
        "  uplink FIP 2 (sending a reading misbehaves), \"drop reading\": fired 1 time, 1 reading dropped on the way\n"))
        << demo.output();
    ASSERT_TRUE(demo.log().has_value());
    EXPECT_NE(demo.log()->find("<murn_ctl> armed sensor FIP 2: action 1, repeat 2, with data"), std::string::npos);

    // gone with its socket
    run = murnctl({"-l"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(listed(run.out, pid, socket)) << run.out;
    struct stat st {};
    // lstat() does not follow links, so its failure means that not even a dangling link is left at
    // the path.
    EXPECT_NE(lstat(socket.c_str(), &st), 0);
}

// Each row is a separate murnctl run with no server behind it. Rows with status 2 leave stdout
// empty; the two help rows exit 0 and leave stderr empty.
TEST(Murnctl, UsageAndConnectionErrors) {
    struct Case {
        std::vector<std::string> args;
        Expected expected;
    };
    const std::string help = std::string(usage_text) +
                             "\n"
                             "Sends one console command to the control socket of process PID (or the\n"
                             "socket at PATH) and prints the reply. Without a command, reads commands\n"
                             "one per line from the terminal or standard input until end of input or\n"
                             "\"quit\".\n"
                             "\n"
                             "commands:\n"
                             "  modules | show M | enable M ID [repeat=N] [action=A] [data=TEXT]\n"
                             "  disable M ID | handler M | help\n"
                             "\n"
                             "options:\n"
                             "  -s PATH     use the control socket at PATH\n"
                             "  -l          list the processes that serve a control socket\n"
                             "  -h, --help  this text\n"
                             "\n"
                             "exit status: 0 done, 1 the command was refused, 2 usage or connection error\n";
    // The overlong command names a socket path as well but expects the usage error, so its length
    // is checked before any connection error is reported. 2147483647 is the largest 32-bit signed
    // value, above any process id Linux hands out, so it passes as a number and fails as a
    // process.
    const Case cases[] = {
        {{}, {2, "", usage_error("no process named")}},
        {{"--help"}, {0, help, ""}},
        {{"-h"}, {0, help, ""}},
        {{"abc", "show", "x"}, {2, "", usage_error("not a process id: abc")}},
        {{"0", "help"}, {2, "", usage_error("not a process id: 0")}},
        {{"12x"}, {2, "", usage_error("not a process id: 12x")}},
        {{"-s"}, {2, "", usage_error("-s needs a socket path")}},
        {{"-l", "show"}, {2, "", usage_error("-l takes no command")}},
        {{"-s", "/tmp/x", std::string(5000, 'a')}, {2, "", usage_error("the command is longer than the console takes")}},
        {{"-s", "/nonexistent-murn/ctl.sock", "help"},
         {2, "", "murnctl: cannot connect to /nonexistent-murn/ctl.sock: No such file or directory\n"}},
        {{"2147483647", "help"}, {2, "", "murnctl: no process 2147483647\n"}},
    };
    for (const Case &c : cases) {
        // Names the failing row by its first argument; the row without arguments has none to
        // index.
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
        expect_run(run_client("murnctl", c.args), c.expected);
    }
}

}  // namespace
}  // namespace murn::test
