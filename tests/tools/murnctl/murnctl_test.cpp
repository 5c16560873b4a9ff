// SPDX-License-Identifier: MIT
// murnctl end to end: the demo serves its control socket, murnctl drives it
// the way an operator does, and the demo's own output shows the faults; its
// options and exit status, the socket directories it lists and prunes, and
// its prompt on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/background.hpp"
#include "murnctl_usage.hpp"
#include "support/socket_files.hpp"
#include "support/client_process.hpp"
#include "support/isolation.hpp"
#include "support/mount_points.hpp"
#include "support/other_user.hpp"
#include "support/private_dirs.hpp"

#ifndef MURN_TEST_PROJECT_VERSION
#error "MURN_TEST_PROJECT_VERSION must be the project's version"
#endif

namespace murn::test {
namespace {

// Runs murnctl as a child process and compares its exit status, standard output and standard
// error, mostly as whole texts. The other end of the socket is a real server process started in
// the background or, for answers a real console would hardly give, a thread that plays fixed
// bytes. Tables of cases go through one comparison helper that does not stop at a mismatch, so a
// wrong row does not hide the rows after it. Within a test the order of steps matters, because
// faults armed in a server and files left on disk are what later steps check. The tests share
// constants and helpers but no running process or directory.
std::string not_a_host(const std::string &host) {
    return "not a host name: '" + host + "' (it may not be empty, start with '-' or hold a blank or control byte)";
}

// What a run must yield, byte for byte. An empty out or err is a demand too: nothing may have been
// printed there.
struct Expected {
    int exit_code;
    std::string out;
    std::string err;
};

// The three checks are EXPECTs, so a caller's loop goes on to its next case. The exit status is
// checked together with the stderr text, since that usually says why murnctl gave up.
void expect_run(const ClientRun &run, const Expected &e) {
    EXPECT_EQ(run.exit_code, e.exit_code) << "stderr: " << run.err;
    EXPECT_EQ(run.out, e.out);
    EXPECT_EQ(run.err, e.err);
}

// Tests for execute permission, not just presence, at the path where client_path places the demo.
// False leads to a skipped test, not a failed one.
bool demo_built() {
    return access(client_path("murn_demo").c_str(), X_OK) == 0;
}

// Commands on standard input instead of the terminal.
ClientOptions with_input(const std::string &file, const std::vector<std::string> &env) {
    ClientOptions options;
    options.env = env;
    // The file name is captured by copy because the lambda leaves this function inside options,
    // after the parameter it came from may be gone. It yields false when the file cannot be opened
    // or put in place of standard input.
    options.in_child = [file] {
        const int fd = open(file.c_str(), O_RDONLY);
        return fd >= 0 && dup2(fd, STDIN_FILENO) == 0;
    };
    return options;
}

// Whether murnctl -l printed the line "PID<tab>COMMAND<tab>SOCKET".
bool listed(const std::string &out, const std::string &pid, const std::string &socket) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The tabs bind both ends of the line: process 12 does not match a line that starts with
        // 123, and a socket path does not match as the mere tail of a longer one. The command
        // column between them is not checked.
        if (line.starts_with(pid + "\t") && line.ends_with("\t" + socket)) {
            return true;
        }
    }
    return false;
}

// The report of "show sensor" up to the description of FIP 2. It stops there because the next
// three lines (Enabled, Action ID, Repeat Count) are what arming changes; the test puts its
// expected values between this head and the tail.
const std::string sensor_report_head =
    "Total number of Actions for sensor: 11\n"
    "\tAction ID: 1 -> read error\n"
    "\tAction ID: 2 -> stuck value\n"
    "\tAction ID: 3 -> offset value\n"
    "\tAction ID: 4 -> fail\n\tAction ID: 5 -> errno\n\tAction ID: 6 -> sleep\n\tAction ID: 7 -> pause\n"
    "\tAction ID: 8 -> abort\n\tAction ID: 9 -> log\n\tAction ID: 10 -> short\n\tAction ID: 11 -> eintr\n"
    "Total number of Fault injection points for sensor: 3\n"
    "\tFIP ID: 1\n\t\tDescription: __dummy_entry_\"sensor\"\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 2\n\t\tName: read_fails\n\t\tDescription: reading a sensor misbehaves\n";
// The rest of the report after the lines of FIP 2. FIP 3 is never armed in the test, so this part
// has to read the same before and after the fault.
const std::string sensor_report_tail =
    "\tFIP ID: 3\n\t\tName: drift\n\t\tDescription: calibration drifts the value\n\t\tEnabled: no\n\t\tAction ID: 3\n"
    "\t\tRepeat Count: 0\n";

// One demo process serves the whole test and its state carries over from step to step: the second
// report, the totals at the end and the log depend on the faults armed earlier. A new step that
// arms something changes those later texts as well.
TEST(Murnctl, DrivesTheServedDemo) {
    if (!demo_built()) {
        GTEST_SKIP() << "the demo is not built";
    }
    TempDir runtime;
    // The demo and murnctl get the same private runtime directory. This makes the socket path
    // predictable, <runtime>/murn/<pid>/ctl.sock, and lets murnctl find the socket from the
    // process id alone.
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    Background demo("murn_demo", {"--serve", "--tick-ms", "20"}, env);
    const std::string socket = runtime.path() + "/murn/" + std::to_string(demo.pid()) + "/ctl.sock";
    const std::string pid = std::to_string(demo.pid());
    ASSERT_TRUE(demo.wait_for("murn demo, served: process " + pid + ", control socket " + socket + "\n"))
        << demo.output();
    // Waits for a first tick with four good readings, so the demo is known to work undisturbed
    // before a fault is armed. Sensor 3 reads 22.6 here and shows as "--" once its reading is
    // lost.
    ASSERT_TRUE(demo.wait_for("tick  1  collector: 1=21.0 2=22.3 3=22.6 4=23.9\n")) << demo.output();
    // Adds the runtime directory to the environment a caller passes instead of replacing it. That
    // is why with_input can be called below with an empty environment.
    const auto murnctl = [&](const std::vector<std::string> &args, const ClientOptions &options = {}) {
        ClientOptions o = options;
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
    // With repeat=2 the fault hits the first read and its retry, and then the reading is given up.
    // The position returned here is where the next search starts, so "3=--" has to turn up from
    // this point on and not in older output.
    const auto lost = demo.wait_for("  sensor 3: read error, retrying\n  sensor 3: read error, reading lost\n");
    ASSERT_TRUE(lost) << demo.output();
    ASSERT_TRUE(demo.wait_for("3=--", *lost)) << demo.output();
    // The wait above makes sure that both repeats are used up before this report is taken. Repeat
    // Count is back at 0 and Enabled at "no", but Action ID stays 1, unlike in the first report.
    // Naming the socket by path instead of by process id must reach the same demo.
    expect_run(murnctl({"-s", socket, "show", "sensor"}),
               {0,
                sensor_report_head + "\t\tEnabled: no\n\t\tAction ID: 1\n\t\tRepeat Count: 0\n" + sensor_report_tail,
                ""});

    // refused commands: status 1 and the console's message on stderr
    expect_run(murnctl({pid, "enable", "sensor", "9", "action=1"}),
               {1, "", "error: FIP id 9 out of range 1..3 of module sensor\n"});
    // Status 2, not 1: murnctl itself turns this down as a usage error. Commands are lines, so the
    // newline inside the word would otherwise make "modules" a second command.
    expect_run(murnctl({pid, "show", "sensor\nmodules"}),
               {2, "", murnctl_usage_error("a command word holds a control character")});

    // commands from standard input, one per line: the last status that failed
    const std::string input = runtime / "input";
    {
        // The middle line is wrong and the last one succeeds. Status 1 therefore shows that a
        // later success does not cover an earlier failure, and the reply to the third line shows
        // that reading went on after the error. Closing the file writes out the buffered text
        // before murnctl opens it.
        std::FILE *f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("enable uplink 2 action=1 repeat=1 data=sensor=4\nbogus\nhandler uplink\n", f);
        std::fclose(f);
    }
    // Taken before the fault is armed, since the demo may drop the reading before murnctl has even
    // returned. A mark taken afterwards could lie behind the text that is waited for.
    const std::size_t before_drop = demo.output().size();
    expect_run(murnctl({pid}, with_input(input, {})),
               {1,
                "armed uplink FIP 2 (sending a reading misbehaves): action 1 \"drop reading\", repeat 1, data 9 bytes\n"
                "module uplink has no user-input handler\n",
                "error: unknown command 'bogus' (try help)\n"});
    ASSERT_TRUE(demo.wait_for(" 4=--\n", before_drop)) << demo.output();

    // a socket at another process's path is not that process's
    mkdir((runtime.path() + "/murn/" + std::to_string(getpid())).c_str(), 0700);
    // The directory bears the test's own process id, which belongs to a living process, so the
    // refusal cannot be the one for a missing process. The server behind the socket is a child
    // with another id, and that mismatch is what murnctl has to notice.
    Background planted("console_client",
                       {"serve", runtime.path() + "/murn/" + std::to_string(getpid()) + "/ctl.sock"});
    ASSERT_TRUE(planted.wait_for("serving ")) << planted.output();
    expect_run(murnctl({std::to_string(getpid()), "help"}),
               {2, "",
                "murnctl: " + runtime.path() + "/murn/" + std::to_string(getpid()) +
                    "/ctl.sock is not served by process " + std::to_string(getpid()) + "\n"});
    EXPECT_EQ(planted.stop(), 0);

    // another user never gets through the private directory
    if (const std::optional<std::string> why = OtherUser::unavailable()) {
        // The skip is printed as a note because the rest of the test still has to run; GTEST_SKIP
        // would end it here.
        std::cout << "note: murnctl of another user not run: " << *why << "\n";
    } else {
        const OtherUser other({"murnctl"});
        ASSERT_EQ(other.error(), "");
        // The connection itself fails on the directory's permissions, so this is murnctl's own
        // message and status 2. ExitStatusOfConsoleCommands opens the path to others to get the
        // console's refusal instead.
        expect_run(murnctl({"-s", socket, "show", "sensor"}, other.options()),
                   {2, "", "murnctl: cannot connect to " + socket + ": Permission denied\n"});
    }

    EXPECT_EQ(demo.stop(), 0);
    // The totals follow from the two faults armed above. The sensor fault fired 2 times, as 1
    // retry and 1 lost reading; the uplink fault fired once, for sensor 4. The refused commands in
    // between must leave no trace in these counts.
    EXPECT_TRUE(demo.output().ends_with(
        "\nwhat each fault did:\n"
        "  sensor FIP 2 (reading a sensor misbehaves), \"read error\": fired 2 times, 1 retry, 1 reading lost\n"
        "  uplink FIP 2 (sending a reading misbehaves), \"drop reading\": fired 1 time, 1 reading dropped on the way\n"))
        << demo.output();
    ASSERT_TRUE(demo.log().has_value());
    EXPECT_NE(demo.log()->find("<murn_ctl> armed sensor FIP 2: action 1, repeat 2, with data"), std::string::npos);

    // gone with its socket
    run = murnctl({"-l"});
    // Listing succeeds even though the process is gone, so the absence has to be read from the
    // output and not from the status.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(listed(run.out, pid, socket)) << run.out;
    struct stat st {};
    EXPECT_NE(lstat(socket.c_str(), &st), 0);
}

// The usage text comes from the shared header and the rest is spelled out here. The help cases
// compare the whole of it, so a change of wording or spacing in murnctl's help needs the same
// change in this string.
const std::string help_text = std::string(murnctl_usage_text) +
                              "\n"
                              "Sends one console command to the control socket of process PID (or the\n"
                              "socket at PATH) and prints the reply. Without a command, reads commands\n"
                              "one per line from the terminal or standard input until end of input or\n"
                              "\"quit\".\n"
                              "\n"
                              "commands:\n"
                              "  modules | show M | enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]\n"
                              "  disable M ID | wakeup M ID | stats M | wait M ID [hits=N] [fired=N] [timeout=MS]\n"
                              "  handler M | images | help   (help, sent to the process, lists the options)\n"
                              "  ID is a FIP's id or the name its FIP_DECLARE gives it\n"
                              "  apply FILE   murnctl reads FILE (- for standard input) and sends its lines as\n"
                              "               one scenario: all are checked first, and none runs if one is wrong\n"
                              "  log [--follow]  prints the process's debug log, one entry per line (read\n"
                              "               by murnctl; --follow: and what follows, until interrupted or\n"
                              "               the process ends)\n"
                              "\n"
                              "options (they end at PID or COMMAND, so command words may start with '-'):\n"
                              "  --hold             after the command, keep the connection open until\n"
                              "                     SIGINT or SIGTERM: what it armed with scope=session\n"
                              "                     stays armed as long\n"
                              "  -s, --socket PATH  use the control socket at PATH\n"
                              "  -H, --host [USER@]HOST\n"
                              "                     the process (or the list) on HOST, through ssh and\n"
                              "                     the murnctl there: $MURN_SSH (ssh) and its options,\n"
                              "                     then HOST and $MURN_REMOTE_MURNCTL (murnctl) --bridge PID\n"
                              "  --bridge PID       relay PID's control socket on standard input and\n"
                              "                     output, both ways, until either side ends (what a\n"
                              "                     remote -H runs)\n"
                              "  -l, --list         list the processes that serve a control socket, and\n"
                              "                     remove the socket directories of processes that are gone\n"
                              "  -h, --help         this text\n"
                              "  -V, --version      the version\n"
                              "  --                 no more options\n"
                              "\n"
                              "examples:\n"
                              "  murnctl -l                                    the processes that serve a socket\n"
                              "  murnctl 4242 enable kv write_fails action=errno errno=ENOSPC repeat=1\n"
                              "  murnctl 4242 wait kv write_fails fired=1 timeout=5000\n"
                              "  murnctl 4242 stats kv\n"
                              "\n"
                              "exit status:\n"
                              "  0  done (for wait: the count was reached)\n"
                              "  1  the console refused the command (it answered with an error; for wait:\n"
                              "     the timeout passed first)\n"
                              "  2  a usage error, or the connection could not be made, was turned away\n"
                              "     or was lost\n";

// One command line, without the program name, and what it must yield.
struct OptionCase {
    std::vector<std::string> args;
    Expected expected;
};

// Joins the words with blanks for failure messages. Nothing is quoted, so an empty argument shows
// up as a trailing or doubled blank: {"-s", ""} becomes "murnctl -s ".
std::string describe(const std::vector<std::string> &args) {
    std::string text = "murnctl";
    for (const std::string &a : args) {
        text += " " + a;
    }
    return text;
}

// Everything decided before a connection is tried: exit status 0 for help
// and version, 2 for every usage error and for a process or socket that is
// not there.
TEST(Murnctl, OptionsAndUsageErrors) {
    const std::string version = "murnctl (murn) " MURN_TEST_PROJECT_VERSION "\n";
    // Long options may be shortened: --vers acts as --version and --sock as --socket. When -V and
    // -h come together, help is printed. The rows with 4242 end in usage errors, so it does not
    // matter whether such a process exists. 2147483647 is the largest 32-bit process id, above
    // what Linux hands out, so it names no process. "12x --help" must complain about 12x: had
    // options still been read after the operand, it would have printed the help.
    const OptionCase cases[] = {
        {{"--help"}, {0, help_text, ""}},
        {{"-h"}, {0, help_text, ""}},
        {{"--version"}, {0, version, ""}},
        {{"-V"}, {0, version, ""}},
        {{"--vers"}, {0, version, ""}},
        {{"-Vh"}, {0, help_text, ""}},
        {{}, {2, "", murnctl_usage_error("no process named")}},
        {{"-x"}, {2, "", murnctl_usage_error("unknown option: -x")}},
        {{"-lx"}, {2, "", murnctl_usage_error("unknown option: -x")}},
        {{"--bogus", "4242"}, {2, "", murnctl_usage_error("unknown option: --bogus")}},
        {{"--help=yes"}, {2, "", murnctl_usage_error("--help takes no argument")}},
        {{"--list=1"}, {2, "", murnctl_usage_error("--list takes no argument")}},
        {{"-s"}, {2, "", murnctl_usage_error("-s needs a socket path")}},
        {{"--socket"}, {2, "", murnctl_usage_error("--socket needs a socket path")}},
        {{"--socket="}, {2, "", murnctl_usage_error("-s needs a socket path")}},
        {{"-s", ""}, {2, "", murnctl_usage_error("-s needs a socket path")}},
        {{"-l", "show"}, {2, "", murnctl_usage_error("-l takes no command")}},
        {{"-l", "--hold"}, {2, "", murnctl_usage_error("-l takes no --hold")}},
        {{"--hold", "-s", "/tmp/x"}, {2, "", murnctl_usage_error("--hold needs a command")}},
        {{"--hold=1", "4242"}, {2, "", murnctl_usage_error("--hold takes no argument")}},
        {{"--list", "-s", "/tmp/x"}, {2, "", murnctl_usage_error("-l takes no socket")}},
        {{"abc", "show", "x"}, {2, "", murnctl_usage_error("not a process id: abc")}},
        {{"0", "help"}, {2, "", murnctl_usage_error("not a process id: 0")}},
        {{"12x"}, {2, "", murnctl_usage_error("not a process id: 12x")}},
        {{"--", "-5"}, {2, "", murnctl_usage_error("not a process id: -5")}},
        {{"--"}, {2, "", murnctl_usage_error("no process named")}},
        // options end at the first operand: what follows is the command's
        {{"12x", "--help"}, {2, "", murnctl_usage_error("not a process id: 12x")}},
        {{"-s", "/tmp/x", "show", "a\tb\x01"},
         {2, "", murnctl_usage_error("a command word holds a control character")}},
        {{"-s", "/tmp/x", std::string(5000, 'a')},
         {2, "", murnctl_usage_error("the command is longer than the console takes")}},
        {{"--socket=/nonexistent-murn/ctl.sock", "help"},
         {2, "", "murnctl: cannot connect to /nonexistent-murn/ctl.sock: No such file or directory\n"}},
        {{"--sock", "/nonexistent-murn/ctl.sock", "help"},
         {2, "", "murnctl: cannot connect to /nonexistent-murn/ctl.sock: No such file or directory\n"}},
        {{"-s/nonexistent-murn/ctl.sock", "help"},
         {2, "", "murnctl: cannot connect to /nonexistent-murn/ctl.sock: No such file or directory\n"}},
        // -V after the command is a command word, not the version
        {{"-s", "/nonexistent-murn/ctl.sock", "help", "-V"},
         {2, "", "murnctl: cannot connect to /nonexistent-murn/ctl.sock: No such file or directory\n"}},
        {{"2147483647", "help"}, {2, "", "murnctl: no process 2147483647\n"}},
        // a remote process: refused before ssh is run
        {{"-H"}, {2, "", murnctl_usage_error("-H needs a host")}},
        {{"--host"}, {2, "", murnctl_usage_error("--host needs a host")}},
        {{"-H", "-oProxyCommand=x", "4242", "help"}, {2, "", murnctl_usage_error(not_a_host("-oProxyCommand=x"))}},
        {{"--host=a b", "4242", "help"}, {2, "", murnctl_usage_error(not_a_host("a b"))}},
        {{"-H", "", "4242"}, {2, "", murnctl_usage_error(not_a_host(""))}},
        {{"-H", "board\n", "4242"}, {2, "", murnctl_usage_error(not_a_host("board\n"))}},
        {{"-H", "board"}, {2, "", murnctl_usage_error("no process named")}},
        {{"-H", "board", "abc", "help"}, {2, "", murnctl_usage_error("not a process id: abc")}},
        {{"-H", "board", "-s", "/tmp/x", "help"},
         {2, "", murnctl_usage_error("-H takes no socket: name the process by its id")}},
        {{"-H", "board", "--hold", "4242"}, {2, "", murnctl_usage_error("--hold needs a command")}},
        {{"-H", "board", "-l", "show"}, {2, "", murnctl_usage_error("-l takes no command")}},
        {{"-H", "board", "--bridge", "4242"}, {2, "", murnctl_usage_error("--bridge takes no host")}},
        {{"-H", "board", "4242", "show", "a\x01"},
         {2, "", murnctl_usage_error("a command word holds a control character")}},
        // the bridge
        {{"--bridge"}, {2, "", murnctl_usage_error("usage: murnctl --bridge PID")}},
        {{"--bridge", "abc"}, {2, "", murnctl_usage_error("usage: murnctl --bridge PID")}},
        {{"--bridge", "4242", "help"}, {2, "", murnctl_usage_error("usage: murnctl --bridge PID")}},
        {{"--bridge", "--hold", "4242"}, {2, "", murnctl_usage_error("--bridge takes a process id only")}},
        {{"--bridge", "-s", "/tmp/x"}, {2, "", murnctl_usage_error("--bridge takes a process id only")}},
        {{"--bridge=1"}, {2, "", murnctl_usage_error("--bridge takes no argument")}},
        {{"--bridge", "2147483647"}, {2, "", "murnctl: no process 2147483647\n"}},
    };
    for (const OptionCase &c : cases) {
        // Names the failing row, as the checks themselves sit in expect_run and would report the
        // same place for each row.
        SCOPED_TRACE(describe(c.args));
        expect_run(run_client("murnctl", c.args), c.expected);
    }
}

// A stand-in for a console on a socket: on the first connection it sends
// the greeting, then, when there is a reply, reads one line and sends the
// reply; then it hangs up. Bounded waits: it never outlives a murnctl that
// does not come.
class ScriptedServer {
public:
    // The socket listens before the constructor returns, so a murnctl started right afterwards can
    // connect even if the thread has not yet got to accept. The thread owns its copies of both
    // texts, because the constructor's parameters are gone by the time it uses them. No thread is
    // started when listening failed.
    ScriptedServer(const std::string &path, std::string greeting, std::optional<std::string> reply)
        : listen_fd_(listen_at(path)) {
        if (listen_fd_ >= 0) {
            thread_ = std::thread([this, greeting = std::move(greeting), reply = std::move(reply)] {
                serve(greeting, reply);
            });
        }
    }
    // Not copyable: the object owns a descriptor and a thread, and that thread holds a pointer to
    // this very object.
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;
    // Joins before closing, because the thread may still be waiting on the listening descriptor.
    // If no client ever connects, this takes until the wait in serve runs out.
    ~ScriptedServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listen_fd_ >= 0) {
            close(listen_fd_);
        }
    }
    // To be checked before murnctl is started, as a failed listen is not reported in any other
    // way.
    bool ready() const { return listen_fd_ >= 0; }

private:
    // Gives up after 30 seconds. A peer that hangs up also makes the descriptor readable, so true
    // does not promise data: the read after it may find the end of the connection.
    static bool wait_readable(int fd) {
        struct pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 30000) == 1;
    }

    void serve(const std::string &greeting, const std::optional<std::string> &reply) {
        if (!wait_readable(listen_fd_)) {
            return;
        }
        // Close-on-exec keeps the connection out of programs started meanwhile. A copy of the
        // descriptor held elsewhere would keep the connection open after the close below, and
        // murnctl would not see the hang-up.
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // MSG_NOSIGNAL because murnctl may already have gone. Without it, writing to the closed
        // connection would raise SIGPIPE and end the whole test program.
        send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        if (reply) {
            // Takes the command byte by byte up to its newline and looks at nothing else in it.
            // Starting from 0 gets the loop going; the end of the connection, an error or a
            // timeout ends it as well. An empty reply still waits for the command here, unlike a
            // missing one, and so places the hang-up after the command.
            for (char c = 0; c != '\n' && wait_readable(fd) && recv(fd, &c, 1, 0) == 1;) {
            }
            send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
        }
        // This is the hang-up the cases rely on: after a partial reply it tells murnctl that the
        // remaining bytes will not come.
        close(fd);
    }

    // Negative when listening failed.
    const int listen_fd_;
    std::thread thread_;
};

// One scripted conversation and the outcome murnctl must make of it.
struct ScriptedCase {
    const char *name;
    std::string greeting;
    std::optional<std::string> reply;  // nullopt: hang up after the greeting
    int exit_code;
    std::string out;
    std::string err;  // "@" stands for the socket's path
};

// An answer is a status, the length of the body in bytes, a newline and then the body: "hello" and
// its newline make 6.
const std::string hello = "0 6\nhello\n";

// What the server answers decides the exit status: 0 for done, 1 for every
// answer that is an error of the console, 2 for a turned-away, cut-off or
// garbled connection.
TEST(Murnctl, ExitStatusFollowsTheAnswer) {
    // The length decides when an answer is complete. "0 10" followed by three bytes is cut short,
    // and murnctl must print none of it; "3 0" is a whole answer without a body, so nothing is
    // printed and the status alone gives 1. Status 2 means turned away, whether it comes as the
    // greeting or in reply to the command. A status murnctl does not know, such as 9, counts as a
    // refusal by the console. A length of 99999999999 is rejected as malformed rather than waited
    // for.
    const ScriptedCase cases[] = {
        {"done", hello, "0 3\nok\n", 0, "ok\n", ""},
        {"refused", hello, "1 12\nerror: nope\n", 1, "", "error: nope\n"},
        {"no_memory_for_the_reply", hello, "3 0\n", 1, "", ""},
        {"status_of_a_newer_console", hello, "9 11\nerror: odd\n", 1, "", "error: odd\n"},
        {"turned_away", "2 21\nerror: refused: busy\n", std::nullopt, 2, "", "error: refused: busy\n"},
        {"turned_away_at_the_command", hello, "2 21\nerror: refused: busy\n", 2, "", "error: refused: busy\n"},
        {"hung_up_before_the_greeting", "", std::nullopt, 2, "", "murnctl: @ hung up\n"},
        {"hung_up_before_the_reply", hello, "", 2, "", "murnctl: @ hung up\n"},
        {"reply_cut_short", hello, "0 10\nabc", 2, "", "murnctl: @ hung up\n"},
        {"garbled_header", hello, "zero 3\nok\n", 2, "", "murnctl: malformed reply from @\n"},
        {"oversized_reply", hello, "0 99999999999\n", 2, "", "murnctl: malformed reply from @\n"},
    };
    for (const ScriptedCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "ctl.sock";
        // Declared after the directory and so destroyed before it: the thread has ended by the
        // time the directory goes.
        const ScriptedServer server(path, c.greeting, c.reply);
        ASSERT_TRUE(server.ready());
        std::string err = c.err;
        // The table is written before the temporary directory exists, so the socket's path is
        // filled in only here.
        for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
            err.replace(at, 1, path);
        }
        // The command could be any valid one, as the scripted server answers without looking at
        // it.
        expect_run(run_client("murnctl", {"-s", path, "handler", "alpha"}), {c.exit_code, c.out, err});
    }
}

// A command for the real console. The socket option is put in front of it by the loop, so the
// words here may start with "--".
struct ConsoleCase {
    std::vector<std::string> command;
    Expected expected;
    // Rows that leave this out run as the test's own user.
    bool other_user = false;
};

// The same rule with the real console: whatever it refuses, a malformed or
// unknown command included, exits 1. Command words that start with '-' are
// the console's to judge.
TEST(Murnctl, ExitStatusOfConsoleCommands) {
    // Opened to others, unlike the private directory in DrivesTheServedDemo, so that the other
    // user gets as far as the socket.
    TempDir dir(0755);
    const std::string path = dir / "ctl.sock";
    Background server("console_client", {"serve", path});
    ASSERT_TRUE(server.wait_for("serving " + path + "\n")) << server.output();
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // only the peer check keeps another user out
    // The rows run in order against one server. The enable and disable rows leave the state that
    // is checked at the end, and the refused enables must not alter it. The last row sends the
    // same command as the first, so the different outcome can come only from who sends it. It
    // exits 2 because the connection is turned away, not the command.
    const ConsoleCase cases[] = {
        {{"handler", "alpha"}, {0, "module alpha has a user-input handler\n", ""}},
        {{"enable", "alpha", "2", "action=1", "repeat=-1"},
         {0, "armed alpha FIP 2 (a point with a free action): action 1 \"fail\", repeat -1\n", ""}},
        {{"disable", "alpha", "2"}, {0, "disarmed alpha FIP 2 (a point with a free action)\n", ""}},
        {{"show", "nosuch"}, {1, "", "error: unknown module 'nosuch'\n"}},
        {{"enable", "alpha", "9", "action=1"}, {1, "", "error: FIP id 9 out of range 1..3 of module alpha\n"}},
        {{"enable", "alpha"}, {1, "", "error: usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]\n"}},
        {{"frob"}, {1, "", "error: unknown command 'frob' (try help)\n"}},
        {{"--", "-x"}, {1, "", "error: unknown command '-x' (try help)\n"}},
        {{"handler", "alpha"}, {2, "", "error: refused: peer is of another user\n"}, true},
    };
    // Determined once for the whole table. The other user is set up only where that is possible,
    // and without it just the rows that ask for it are left out.
    const std::optional<std::string> other_user_unavailable = OtherUser::unavailable();
    std::optional<OtherUser> other;
    if (!other_user_unavailable) {
        other.emplace(std::vector<std::string>{"murnctl"});
        ASSERT_EQ(other->error(), "");
    }
    for (const ConsoleCase &c : cases) {
        SCOPED_TRACE(describe(c.command));
        if (c.other_user && !other) {
            std::cout << "note: " << describe(c.command) << " as another user not run: " << *other_user_unavailable
                      << "\n";
            continue;
        }
        std::vector<std::string> args = {"-s", path};
        args.insert(args.end(), c.command.begin(), c.command.end());
        expect_run(run_client("murnctl", args, c.other_user ? other->options() : ClientOptions{}), c.expected);
    }
    EXPECT_EQ(server.stop(), 0);
    // Disabling clears enabled but keeps the action and the repeat count last set: enabled=0
    // beside action=1 and repeat=-1. This also shows that the commands changed the server itself
    // and did not merely print the right replies.
    EXPECT_NE(server.output().find("alpha 2: enabled=0 action=1 repeat=-1 data=(none)\n"), std::string::npos)
        << server.output();
}

// Uses lstat so that a symbolic link counts as itself; stat would report on the link's target. The
// prune test needs this to tell a removed link from a removed target.
bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The id of a process that was and is no more.
pid_t gone_pid() {
    // A child that ends at once gives an id that was really in use. _exit leaves out the exit
    // handlers and the flushing of stdio buffers, which the child shares as copies with the test
    // program.
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    std::optional<std::string> log;
    // The child has to be reaped: until then it stays a zombie and its id still counts as an
    // existing process. The log is of no interest here.
    reap_with_log(pid, log);
    return pid;
}

// A killed server leaves its directory; murnctl -l removes it, and nothing
// that may still be in use or is not plainly such a leftover.
TEST(Murnctl, ListRemovesTheDirectoriesOfGoneProcesses) {
    TempDir runtime;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    const std::string base = runtime / "murn";
    // The directory murnctl expects for a process. The leftovers below are built by hand under the
    // same scheme, so that they differ from a real one in just the point under test.
    const auto dir_of = [&](pid_t pid) { return base + "/" + std::to_string(pid); };

    Background live("console_client", {"serve"}, env);
    ASSERT_TRUE(live.wait_for("serving " + dir_of(live.pid()) + "/ctl.sock\n")) << live.output();
    Background killed("console_client", {"serve"}, env);
    ASSERT_TRUE(killed.wait_for("serving " + dir_of(killed.pid()) + "/ctl.sock\n")) << killed.output();
    Background cluttered("console_client", {"serve"}, env);
    ASSERT_TRUE(cluttered.wait_for("serving " + dir_of(cluttered.pid()) + "/ctl.sock\n")) << cluttered.output();
    // SIGKILL cannot be caught, so the server gets no chance to clean up. The check for the
    // remaining socket below keeps the later test for its absence from passing on a directory that
    // was never left behind.
    EXPECT_EQ(killed.stop(SIGKILL), -1);
    EXPECT_EQ(cluttered.stop(SIGKILL), -1);
    ASSERT_TRUE(exists(dir_of(killed.pid()) + "/ctl.sock"));
    // An extra file the console did not make. It is empty; its mere presence has to protect the
    // directory.
    close(open((dir_of(cluttered.pid()) + "/notes").c_str(), O_CREAT | O_WRONLY, 0600));

    const std::string empty = dir_of(gone_pid());
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    // a link in place of the directory, to one that holds just a dead socket
    const std::string link = dir_of(gone_pid());
    // The target holds what would pass for a leftover. If murnctl followed the link, it would
    // remove a socket outside its own base.
    const std::string target = runtime / "elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_TRUE(make_socket_file(target + "/ctl.sock"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // ctl.sock that is no socket
    const std::string file_socket = dir_of(gone_pid());
    ASSERT_EQ(mkdir(file_socket.c_str(), 0700), 0);
    close(open((file_socket + "/ctl.sock").c_str(), O_CREAT | O_WRONLY, 0600));
    // a directory open to others is not one the console made
    const std::string open_mode = dir_of(gone_pid());
    ASSERT_EQ(mkdir(open_mode.c_str(), 0700), 0);
    // Set with chmod because the mode given to mkdir is reduced by the umask, which could take the
    // extra bits away again.
    ASSERT_EQ(chmod(open_mode.c_str(), 0755), 0);
    // a socket still listened on: its server may be of another pid namespace
    const std::string listened = dir_of(gone_pid());
    ASSERT_EQ(mkdir(listened.c_str(), 0700), 0);
    // The descriptor stays open until murnctl has run. The process named by the directory is gone,
    // and the listening socket is the only sign that it is still in use.
    const int listening_fd = listen_at(listened + "/ctl.sock");
    ASSERT_GE(listening_fd, 0);
    // a directory of another user
    std::string foreign;
    // Needs the right to give a directory away. Otherwise foreign stays empty, and its check at
    // the end is passed over.
    if (!OtherUser::unavailable()) {
        foreign = dir_of(gone_pid());
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), OtherUser::uid, OtherUser::gid), 0);
    }

    ClientOptions options;
    options.env = env;
    // A single -l both lists and prunes, so this one run produces the output and the changes on
    // disk checked below.
    const ClientRun run = run_client("murnctl", {"-l"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(listed(run.out, std::to_string(live.pid()), dir_of(live.pid()) + "/ctl.sock")) << run.out;
    close(listening_fd);

    EXPECT_TRUE(exists(dir_of(live.pid()) + "/ctl.sock"));
    EXPECT_FALSE(exists(dir_of(killed.pid())));
    EXPECT_FALSE(exists(empty));
    // Both files must still be there: murnctl may not take the socket away first and then find
    // that the directory is not empty.
    EXPECT_TRUE(exists(dir_of(cluttered.pid()) + "/ctl.sock"));
    EXPECT_TRUE(exists(dir_of(cluttered.pid()) + "/notes"));
    EXPECT_TRUE(exists(link));
    EXPECT_TRUE(exists(target + "/ctl.sock"));
    EXPECT_TRUE(exists(file_socket + "/ctl.sock"));
    EXPECT_TRUE(exists(open_mode));
    EXPECT_TRUE(exists(listened + "/ctl.sock"));
    if (!foreign.empty()) {
        EXPECT_TRUE(exists(foreign));
    }
    EXPECT_EQ(live.stop(), 0);
}

// Root lists every user's /tmp/murn-<uid> but prunes only its own. The
// bases are directories of the test's, bound in the child's own mount
// namespace, so that nothing else sees them.
TEST(Murnctl, RootPrunesOnlyItsOwnBase) {
    if (const std::optional<std::string> why = OtherUser::unavailable()) {
        GTEST_SKIP() << "needs another user's base: " << *why;
    }
    TempDir own, others;
    // The directories of processes lie directly in these two, without a "murn" in between, because
    // each is mounted as a whole /tmp/murn-<uid> base.
    const std::string own_left = own / std::to_string(gone_pid());
    const std::string others_left = others / std::to_string(gone_pid());
    ASSERT_EQ(mkdir(own_left.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(others_left.c_str(), 0700), 0);
    // Done after the leftover was made inside. Both the base and the leftover go to the other
    // user, so the two sides differ in their owner and otherwise hold the same thing: an empty
    // directory of a gone process.
    ASSERT_EQ(chown(others.path().c_str(), OtherUser::uid, OtherUser::gid), 0);
    ASSERT_EQ(chown(others_left.c_str(), OtherUser::uid, OtherUser::gid), 0);

    // Bound over the places in a /tmp of the child's own, which has no
    // other base.
    const std::string own_base = "/tmp/murn-" + std::to_string(geteuid());
    const std::string others_base = "/tmp/murn-" + std::to_string(OtherUser::uid);
    ClientOptions options;
    options.env = {"XDG_RUNTIME_DIR="};
    // The order counts: first the private /tmp, then the directories in it that serve as mount
    // points, then the mounts over them. The chain stops at the first failure and reports it, so
    // murnctl is not meant to run against a half-built /tmp.
    options.in_child_namespace = [&] {
        return mount_private_tmp({own.path(), others.path()}) && make_dirs(own_base) && make_dirs(others_base) &&
               mount(own.path().c_str(), own_base.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(others.path().c_str(), others_base.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    const ClientRun run = run_client("murnctl", {"-l"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A bind mount shows the same directory in a second place, so what murnctl removed under /tmp
    // in its namespace is missing here too.
    EXPECT_FALSE(exists(own_left));
    EXPECT_TRUE(exists(others_left));
}

// With /tmp/murn-<uid> made by another user first, no process of this user
// can serve there: murnctl says so, whose it is and what to do, when it
// finds no socket.
TEST(Murnctl, SquattedBaseNamesItsOwnerAndTheRemedy) {
    // Giving a directory to another user takes root.
    if (!running_as_root()) {
        GTEST_SKIP() << "plants a directory of another user";
    }
    ClientOptions options;
    options.env = {"XDG_RUNTIME_DIR="};
    TempDir squatter;
    ASSERT_EQ(chown(squatter.path().c_str(), OtherUser::uid, OtherUser::gid), 0);
    // The reference to the directory holds because it outlives both runs below. Each run sets up
    // the squatted base anew in its own namespace.
    options.in_child_namespace = [&] { return squat_tmp_base(squatter.path()); };
    const std::string why = squatted_base_text(OtherUser::uid) + "\n";
    const ClientRun list = run_client("murnctl", {"-l"}, options);
    // Finding nothing is no failure for -l: the status is 0, and the explanation goes to standard
    // error.
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.err, "murnctl: no process serves a control socket; " + why);
    // The test's own process is alive but serves nothing, so murnctl gets past the check for a
    // missing process and reports the missing socket, with the place where it looked.
    const std::string pid = std::to_string(getpid());
    const ClientRun command = run_client("murnctl", {pid, "modules"}, options);
    EXPECT_NE(command.exit_code, 0);
    EXPECT_EQ(command.err, "murnctl: process " + pid + " serves no control socket (looked for /tmp/murn-" +
                               std::to_string(geteuid()) + "/" + pid + "/ctl.sock); " + why);
}

// Reads the terminal's output until it holds needle after `from`, or with
// no needle until it closes; false when the time ran out, or the terminal
// closed before the needle came.
bool read_terminal_until(int fd, std::string &screen, const std::string &needle = {}, std::size_t from = 0) {
    // The deadline is fixed once for the whole call, so output that trickles in cannot stretch the
    // wait beyond 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches the collected text, not the latest piece, so a needle split over two reads is
    // found. Text that an earlier call has already read counts too, and then nothing is read at
    // all.
    while (needle.empty() || screen.find(needle, from) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p = {fd, POLLIN, 0};
        // The time left is checked first because poll takes a negative timeout as "wait forever".
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char buffer[1024];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return needle.empty();  // EIO once the last holder of the terminal is gone
        }
        // Kept in the caller's string across calls, so positions in it stay valid as a starting
        // point for later searches.
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// On a terminal murnctl greets, prompts, and answers what is typed at the
// prompt, line editing or not.
TEST(Murnctl, AnswersCommandsTypedAtThePrompt) {
    TempDir dir;
    const std::string path = dir / "ctl.sock";
    Background server("console_client", {"serve", path});
    ASSERT_TRUE(server.wait_for("serving " + path + "\n")) << server.output();

    // O_NOCTTY keeps the pseudo-terminal from becoming the test program's own controlling
    // terminal. O_CLOEXEC keeps murnctl from holding the master side of the terminal it runs on.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    }
    // The other side of the terminal cannot be opened until it has been granted and unlocked, so
    // both come before the fork.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied at once, as ptsname returns a buffer that a later call may overwrite.
    const std::string terminal = ptsname(master);
    std::vector<std::string> words = client_command("murnctl", {"-s", path});
    // Empties the stdio buffers before the fork, so the child does not carry copies of output that
    // is still waiting to be written.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, and on Linux the first terminal its leader
        // opens becomes that. This is why the open here has no O_NOCTTY and has to come after
        // setsid.
        const int fd = setsid() >= 0 ? open(terminal.c_str(), O_RDWR) : -1;
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) {
            // Differs from the 127 below, so the status printed on failure tells a terminal that
            // could not be set up from a program that could not be run.
            _exit(125);
        }
        std::vector<char *> argv;
        // The pointers refer into words, which must not change from here until execv. The null
        // pointer added afterwards ends the list.
        for (std::string &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        // Fixes the terminal type, so the result does not depend on the terminal the tests are
        // started from.
        putenv(const_cast<char *>("TERM=dumb"));
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    std::string screen;
    const std::string greeting = "murn console of process " + std::to_string(server.pid());
    EXPECT_TRUE(read_terminal_until(master, screen, greeting, 0)) << screen;
    EXPECT_TRUE(read_terminal_until(master, screen, "murn> ", 0)) << screen;
    // Marks the end of what has been seen, so the answer is looked for in what comes after the
    // typing.
    std::size_t from = screen.size();
    // A carriage return is what the Enter key sends. "handler alpha" has 13 characters, 14 with
    // it.
    ASSERT_EQ(write(master, "handler alpha\r", 14), 14);
    EXPECT_TRUE(read_terminal_until(master, screen, "module alpha has a user-input handler", from)) << screen;
    // Moves on to the answer itself. The first prompt is already on the screen, and a search from
    // the start would find that one instead of the prompt that follows the answer.
    from = screen.find("module alpha has a user-input handler", from);
    EXPECT_TRUE(read_terminal_until(master, screen, "murn> ", from)) << screen;
    ASSERT_EQ(write(master, "quit\r", 5), 5);
    // Without a needle this reads until the terminal closes, which shows that "quit" made murnctl
    // leave.
    EXPECT_TRUE(read_terminal_until(master, screen)) << screen;
    // Closed before the child is reaped: should murnctl still be running, this hangs up its
    // terminal.
    close(master);
    std::optional<std::string> log;
    const int status = reap_with_log(pid, log);
    // WEXITSTATUS has a meaning only for a process that exited by itself, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << screen;
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace murn::test
