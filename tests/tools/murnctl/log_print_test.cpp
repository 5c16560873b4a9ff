// SPDX-License-Identifier: MIT
// murnctl's log printing: a debug log holds its entries one after another
// with no separator, each starting with its source's tag; murnctl prints one
// per line, from a file or from a process's log, and with --follow goes on
// with the entries written later, until the process ends.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/background.hpp"
#include "murnctl_usage.hpp"
#include "support/client_process.hpp"

namespace murn::test {
namespace {

struct LogCase {
    const char *name;
    std::string file;
    std::string printed;
};

// Named in test listings by its name, not by its bytes.
std::ostream &operator<<(std::ostream &os, const LogCase &c) {
    return os << c.name;
}

const LogCase log_cases[] = {
    {"both_sources",
     "<murn_ctl> armed cb FIP 2: action 4, repeat 0<libmurn> fip_action: FIP ID 2 (a free point) is being evaluated "
     "for trigger<murn_ctl> disarmed cb FIP 2",
     "<murn_ctl> armed cb FIP 2: action 4, repeat 0\n"
     "<libmurn> fip_action: FIP ID 2 (a free point) is being evaluated for trigger\n"
     "<murn_ctl> disarmed cb FIP 2\n"},
    // text a client wrote itself before any tag is an entry of its own; a
    // tag needs its blank; a byte that would break the line is shown escaped
    {"untagged_start_and_lookalikes",
     "client's own text<libmurn>x <murnctl> y<libmurn> a line\nwith\ta break\x1b<murn_ctl> last",
     "client's own text<libmurn>x <murnctl> y\n"
     "<libmurn> a line\\x0awith\ta break\\x1b\n"
     "<murn_ctl> last\n"},
    {"empty", "", ""},
};

class MurnctlLog : public testing::TestWithParam<LogCase> {};

TEST_P(MurnctlLog, OneEntryPerLineAndTheFileUntouched) {
    const LogCase &c = GetParam();
    TempDir dir;
    std::ofstream(dir / "log", std::ios::binary) << c.file;
    const ClientRun run = run_client("murnctl", {"log", dir / "log"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "log"), c.file);
}

std::string log_case_name(const testing::TestParamInfo<LogCase> &param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Console, MurnctlLog, testing::ValuesIn(log_cases), log_case_name);

TEST(MurnctlLog, UsageErrorsAndUnreadableFiles) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"log"}, murnctl_usage_error("usage: murnctl log [--follow] FILE")},
        {{"log", "a", "b"}, murnctl_usage_error("usage: murnctl log [--follow] FILE")},
        {{"log", "--follow"}, murnctl_usage_error("usage: murnctl log [--follow] FILE")},
        {{"4242", "log", "x"}, murnctl_usage_error("usage: murnctl PID log [--follow]")},
        {{"x1", "log"}, murnctl_usage_error("not a process id: x1")},
        {{"-s", "/tmp/x", "log"}, murnctl_usage_error("log takes neither -s nor --hold")},
        {{"--hold", "4242", "log"}, murnctl_usage_error("log takes neither -s nor --hold")},
        {{"log", "/nonexistent-murn/log"}, "murnctl: cannot read /nonexistent-murn/log: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const ClientRun run = run_client("murnctl", c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// A process's own log by its id, and --follow: an entry written after
// murnctl started is printed, and murnctl ends with the process.
TEST(MurnctlLog, FollowsAProcessUntilItEnds) {
    TempDir dir;
    const std::string path = dir / "ctl.sock";
    Background server("commands_client", {"serve", path});
    ASSERT_TRUE(server.wait_for("serving " + path + "\n")) << server.output();
    const std::string pid = std::to_string(server.pid());
    ASSERT_EQ(run_client("murnctl", {"-s", path, "enable", "cb", "3", "action=fail"}).exit_code, 0);
    const std::string first = "<murn_ctl> armed cb FIP 3: action 4, repeat 0\n";
    EXPECT_EQ(run_client("murnctl", {pid, "log"}).out, first);

    Background follower("murnctl", {pid, "log", "--follow"});
    ASSERT_TRUE(follower.wait_for(first)) << follower.output();
    ASSERT_EQ(run_client("murnctl", {"-s", path, "disable", "cb", "3"}).exit_code, 0);
    ASSERT_TRUE(follower.wait_for("<murn_ctl> disarmed cb FIP 3\n")) << follower.output();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(follower.stop(0), 0);  // no signal: it ends on its own
    EXPECT_EQ(follower.output(), first + "<murn_ctl> disarmed cb FIP 3\n");
}

// The file at a running process's log path that is not its log: one left
// by an earlier process with the same id (older than this one), or one of
// another user's. murnctl refuses it and says why; the process's own log,
// written since it started, is printed.
TEST(MurnctlLog, RefusesALogThatIsAnotherProcesss) {
    TempDir dir;
    // a process that never opens a log of its own
    Background process("run_client", {"pid", "waitfile:" + (dir / "never")});
    ASSERT_TRUE(process.wait_for("pid ")) << process.output();
    const std::string pid = std::to_string(process.pid());
    const std::string path = log_path(process.pid());
    std::ofstream(path) << "<libmurn> fip_module_init: an earlier process's entry";
    const struct timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), an_hour_ago, 0), 0);
    const ClientRun stale = run_client("murnctl", {pid, "log"});
    EXPECT_EQ(stale.exit_code, 2);
    EXPECT_EQ(stale.out, "");
    EXPECT_EQ(stale.err, "murnctl: " + path + " was last written before process " + pid +
                             " started: it is the log of an earlier process with that id, not shown\n");
    EXPECT_EQ(run_client("murnctl", {pid, "log", "--follow"}).err, stale.err);

    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);  // written now
    const ClientRun own = run_client("murnctl", {pid, "log"});
    EXPECT_EQ(own.exit_code, 0) << own.err;
    EXPECT_EQ(own.out, "<libmurn> fip_module_init: an earlier process's entry\n");

    if (getuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        const ClientRun foreign = run_client("murnctl", {pid, "log"});
        EXPECT_EQ(foreign.exit_code, 2);
        EXPECT_EQ(foreign.err, "murnctl: " + path + " belongs to user 65534, and process " + pid +
                                   " runs as user 0: it is another process's log, not shown\n");
    }
    unlink(path.c_str());
    std::ofstream(dir / "never") << "";
    EXPECT_EQ(process.stop(0), 0);
}

}  // namespace
}  // namespace murn::test
