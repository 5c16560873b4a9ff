// SPDX-License-Identifier: MIT
// The program's debug log under murn-run: --log on (the default) keeps
// /log/libmurn.<pid> with the console's lines; --log off closes it as soon
// as libmurn.so's setup has opened it and removes the file it opened, and
// nothing else that is at its path. murn-run's own process has no log.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {
namespace {

struct LogCase {
    const char *name;
    std::vector<std::string> options;
    std::string seen;  // the program's own look, right after its first initialisation
    bool kept;
};

std::ostream &operator<<(std::ostream &os, const LogCase &c) {
    return os << c.name;
}

class LogChoice : public testing::TestWithParam<LogCase> {};

TEST_P(LogChoice, KeptOrGoneRightAfterTheSetup) {
    const LogCase &c = GetParam();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--arm", "enable runmod 2 action=2", "--"});
    const std::vector<std::string> program = program_command("run_client", {"pid", "init:runmod", "log", "call"});
    args.insert(args.end(), program.begin(), program.end());
    ClientOptions options;
    options.env = run_env({});
    const ClientRun r = run_client("murn-run", args, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(own_lines(r.err), "");
    // The faults work the same either way.
    EXPECT_NE(r.out.find("\ninit runmod: 0\n" + c.seen + "\ncall: fault\n"), std::string::npos) << r.out;
    EXPECT_FALSE(r.log.has_value()) << "murn-run's own process has a log: " << *r.log;
    const std::size_t at = r.out.find("pid ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string path = log_path(static_cast<pid_t>(std::stoi(r.out.substr(at + 4))));
    const std::optional<std::string> log = read_file(path);
    unlink(path.c_str());
    if (c.kept) {
        ASSERT_TRUE(log.has_value());
        EXPECT_NE(log->find("<murn_ctl> armed runmod FIP 2: "), std::string::npos) << *log;
    } else {
        EXPECT_FALSE(log.has_value()) << *log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, LogChoice,
    testing::Values(LogCase{"default", {}, "log: open, path: file", true},
                    LogCase{"on", {"--log", "on"}, "log: open, path: file", true},
                    LogCase{"off", {"--log=off"}, "log: closed, path: nothing", false}),
    [](const testing::TestParamInfo<LogCase> &p) { return std::string(p.param.name); });

// The library in the program without murn-run, so that the test knows the
// program's id before it starts and plants what is at its log's path.
ClientRun preloaded_with_log_off(const std::function<void(pid_t)> &plant) {
    ClientOptions options;
    const std::string program = client_path("run_client");
    char resolved[PATH_MAX];
    options.env = run_env({"LD_PRELOAD=" + client_path("libmurn_run.so"), "MURN_RUN_LOG=off",
                           // a checker in front of the client is not the program
                           "MURN_RUN_TARGET=" + std::string(realpath(program.c_str(), resolved) ? resolved : "")});
    options.before_start = plant;
    return run_client("run_client", {"init:runmod", "log"}, options);
}

// A file an earlier process with the same id left is the one the setup
// opens (and empties): it goes.
TEST(LogOff, RemovesTheFileTheSetupOpened) {
    const ClientRun r = preloaded_with_log_off([](pid_t pid) { std::ofstream(log_path(pid)) << "left over"; });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "init runmod: 0\nlog: closed, path: nothing\n");
    EXPECT_FALSE(r.log.has_value());
}

// A link at the log's path is never opened (nor is the file it leads to),
// so nothing is removed: the program still sees the link after its
// initialisation (the harness takes it away after the run), and the file
// it leads to is as it was.
TEST(LogOff, LeavesWhatItDidNotOpen) {
    TempDir dir;
    const std::string precious = dir / "precious";
    std::ofstream(precious) << "not the log's";
    const ClientRun r = preloaded_with_log_off(
        [&](pid_t pid) { ASSERT_EQ(symlink(precious.c_str(), log_path(pid).c_str()), 0); });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "init runmod: 0\nlog: closed, path: link\n");
    EXPECT_EQ(read_file(precious).value_or(""), "not the log's");
}

}  // namespace
}  // namespace murn::test
