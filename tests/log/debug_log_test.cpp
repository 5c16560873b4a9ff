// SPDX-License-Identifier: MIT
// The debug log: its file, the composition of every diagnostic line, the
// writer, reopening and closing, and the safe open of the fixed log path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <ostream>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/golden.hpp"
#include "support/isolation.hpp"

namespace murn::test {
namespace {

// Runs the plain_client program through chosen scenarios and compares its printed output and the
// text left in its debug log with exact strings. Plain rows go through expect_golden; the length,
// concurrency and planted-path tests call run_client themselves, so they can compute the expected
// text or arrange files first. Setup reaches a run through ClientOptions: before_start receives
// the process id that the log path is derived from, and in_child_namespace carries a function that
// lays out /log. Cases that need root are skipped without it.
class DebugLog : public testing::TestWithParam<GoldenCase> {};

TEST_P(DebugLog, MatchesGolden) {
    expect_golden(GetParam());
}

// Entries carry no line terminator, so two diagnostics stand back to back and the adjacent
// literals join into one expected text: with the name abc the first entry takes 50 + 3 = 53
// characters and the next follows at once. The reopen row expects only the entry for late, because
// reopening empties the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugLog,
    testing::Values(
        // 27 characters of prefix and the message: 53, no line terminator
        GoldenCase{"first_call_opens_log_before_lookup", "plain_client", {"first_call", "abc"},
                   "before: num_fips=0 log open: no\ninit abc: 1\nafter: num_fips=1 log open: yes\n"
                   "init second: 1\nnum_fips: 77 same stream: yes\ninit fip_master: 0\n"
                   "dummy: id=1 enabled=0 action_id=0 repeat=0 fixed=0 data=null "
                   "desc=__dummy_entry_\"fip_master\"\n",
                   "<libmurn> fip_module_init: Can't recognize module abc"
                   "<libmurn> fip_module_init: Can't recognize module second"},
        GoldenCase{"conversions_in_names_stay_text", "plain_client", {"unknown_name", "%d%s%n%x"}, "init: 1\n",
                   "<libmurn> fip_module_init: Can't recognize module %d%s%n%x"},
        GoldenCase{"writer_is_verbatim", "plain_client", {"util_log"}, "done\n",
                   "line one\n%s %d %n no formattail"},
        GoldenCase{"reopen_empties_and_closes_old_stream", "plain_client", {"reopen_log"},
                   "reopen: 0 errno untouched: yes\nfds: 0\n",
                   "<libmurn> fip_module_init: Can't recognize module late"},
        GoldenCase{"terminate_closes_once_and_never_reopens", "plain_client", {"terminate_twice"},
                   "log open: no\ninit fip_master: 0\nlog open: no\n"
                   "own log: [<libmurn> fip_module_init: Can't recognize module one]\nopen: 0\n",
                   "<libmurn> fip_module_init: Can't recognize module three"}),
    case_name);

// The line an unrecognised name of name_length characters leaves: 50
// characters of prefix and the name, cut to at most 511.
struct LineCase {
    const char *name;
    std::size_t name_length;
    // The smaller of 50 + name_length and 511: 460 gives 510, while 461, 462 and 600 all give 511.
    std::size_t line_length;  // what the log holds
};

std::ostream &operator<<(std::ostream &os, const LineCase &c) {
    return os << c.name;
}

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, HoldsAtMost511Characters) {
    const LineCase &c = GetParam();
    // The scenario gets a decimal length here, and the expected text below takes it to stand for a
    // name of that many x characters.
    const ClientRun run = run_client("plain_client", {"unknown_name", std::to_string(c.name_length)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "init: 1\n");
    ASSERT_TRUE(run.log.has_value()) << "no log file";
    EXPECT_EQ(run.log->size(), c.line_length);
    const std::string whole = "<libmurn> fip_module_init: Can't recognize module " + std::string(c.name_length, 'x');
    // For a 600-character name the whole text has 650 characters, and the cut leaves the prefix
    // and 461 x's. When the line fits, substr returns it unchanged.
    EXPECT_EQ(*run.log, whole.substr(0, c.line_length));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LogLine,
                         testing::Values(LineCase{"one_short_of_the_limit_is_whole", 460, 510},
                                         LineCase{"at_the_limit_is_whole", 461, 511},
                                         LineCase{"one_over_the_limit_is_cut", 462, 511},
                                         LineCase{"long_message_cut_at_511", 600, 511}),
                         [](const testing::TestParamInfo<LineCase> &param) { return std::string(param.param.name); });

TEST(DebugLog, ConcurrentFirstCallsSetUpOnce) {
    const ClientRun run = run_client("plain_client", {"concurrent_first_init"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "unrecognised: 7\nroot fip_master: num_fips=1 num_actions=0 actions=null uih=null comparator=null\n");
    // Every racer's diagnostic reached one log that was opened once.
    ASSERT_TRUE(run.log.has_value());
    std::vector<std::string> lines;
    const std::string prefix = "<libmurn> fip_module_init: Can't recognize module ";
    // With no separator between entries, the next prefix marks the end of a name. If the second
    // entry starts at 52, the first name has 52 - 0 - 50 = 2 characters; after the last entry next
    // is npos and substr takes the rest.
    for (size_t at = run.log->find(prefix); at != std::string::npos;) {
        const size_t next = run.log->find(prefix, at + 1);
        lines.push_back(run.log->substr(at + prefix.size(), next == std::string::npos ? next : next - at - prefix.size()));
        at = next;
    }
    // The callers race, so their entries may land in any order; sorting makes the comparison
    // independent of it.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r5", "r6", "r7"}));
}

// What a file planted at the client's log path becomes, and what the open says.
struct PlantedCase {
    // Becomes part of both the test name and the victim's path, so keep it unique and to letters,
    // digits and underscores.
    const char *name;
    // Returns void because the ASSERT macros used in the plants can only stand in a function that
    // returns nothing.
    std::function<void(const std::string &path, const std::string &victim)> plant;
    const char *open_result;  // what fip_open_debug_log_file returned
    bool victim_intact;       // the file the plant points at keeps its bytes
};

std::ostream &operator<<(std::ostream &os, const PlantedCase &c) {
    return os << c.name;
}

class PlantedLogPath : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLogPath, IsRefusedWithoutHarm) {
    const PlantedCase &c = GetParam();
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to plant files under /log";
    }
    // The victim sits under /log beside the planted path, which the hard link row needs, since
    // link() cannot cross file systems. The process id and case name keep concurrent runs and rows
    // apart.
    const std::string victim = "/log/murn-victim-" + std::to_string(getpid()) + "-" + c.name;
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the client starts.
        std::ofstream(victim) << "precious";
    }
    ClientOptions options;
    // The log path depends on the client's process id, so planting has to wait until that id
    // exists. The captured references hold because c and victim outlive the run_client call.
    options.before_start = [&](pid_t pid) {
        c.plant(log_path(pid), victim);
    };
    const ClientRun run = run_client("plain_client", {"open_outcome"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Module setup still returns 0 when the log is refused; only the explicit open reports the
    // reason, and the log stays closed after both.
    EXPECT_EQ(run.out, std::string("init: 0\nlog open: no\nopen: ") + c.open_result + " log open: no\n");
    if (c.victim_intact) {
        // A victim that cannot be read turns into a marker text, so its removal fails the
        // comparison too. Only the two link plants use the victim, so the check matters for them.
        EXPECT_EQ(read_file(victim).value_or("<gone>"), "precious");
    }
    std::remove(victim.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLogPath,
    testing::Values(
        PlantedCase{"symbolic_link",
                    [](const std::string &path, const std::string &victim) {
                        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
                    },
                    "ELOOP", true},
        PlantedCase{"hard_link",
                    [](const std::string &path, const std::string &victim) {
                        ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
                    },
                    "EMLINK", true},
        PlantedCase{"directory",
                    [](const std::string &path, const std::string &) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
                    "EISDIR", true},
        PlantedCase{"fifo",
                    [](const std::string &path, const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    "EINVAL", true},
        PlantedCase{"file_of_another_user",
                    [](const std::string &path, const std::string &) {
                        std::ofstream(path) << "someone else's";
                        ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
                    },
                    "EPERM", true}),
    [](const testing::TestParamInfo<PlantedCase> &param) { return std::string(param.param.name); });

// What the open makes of the log path's state: a file an earlier process
// left there, no /log at all (entries are dropped until an open succeeds, and
// the machine's /log sees nothing), and a read-only /log. The rows that lay
// out a /log of their own need root for a private mount namespace.
struct LogPathCase {
    GoldenCase golden;
    ClientOptions options;
};

std::ostream &operator<<(std::ostream &os, const LogPathCase &c) {
    return os << c.golden.name;
}

ClientOptions leftover_at_log_path() {
    ClientOptions options;
    // Captures nothing, so the hook stays valid after this function returns. The row expects
    // nothing but the new entry in the log, so a surviving leftover byte fails it.
    options.before_start = [](pid_t pid) { std::ofstream(log_path(pid)) << "left over from an earlier process"; };
    return options;
}

ClientOptions private_log_directory(bool (*lay_out)()) {
    ClientOptions options;
    options.in_child_namespace = lay_out;
    return options;
}

class LogPathState : public testing::TestWithParam<LogPathCase> {};

TEST_P(LogPathState, MatchesGolden) {
    const LogPathCase &c = GetParam();
    // A namespace hook is what marks a row as needing root; the leftover row sets none and is not
    // held back here.
    if (c.options.in_child_namespace && !running_as_root()) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    expect_golden(c.golden, c.options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogPathState,
    testing::Values(
        LogPathCase{{"file_left_by_earlier_process_is_emptied", "plain_client", {"open_outcome"},
                     "init: 0\nlog open: yes\nopen: 0 log open: yes\n", "written"},
                    leftover_at_log_path()},
        LogPathCase{{"missing_log_directory_drops_entries_until_an_open_succeeds", "plain_client",
                     {"missing_log_dir"}, "init: 1\nopen: ENOENT log open: no\nopen: 0 log open: yes\nown log: [kept]\n",
                     nullptr},
                    private_log_directory(enter_root_without_log)},
        LogPathCase{{"read_only_log_directory_leaves_log_closed", "plain_client", {"open_outcome"},
                     "init: 0\nlog open: no\nopen: EROFS log open: no\n", nullptr},
                    private_log_directory(mount_read_only_log)}),
    [](const testing::TestParamInfo<LogPathCase> &param) { return std::string(param.param.golden.name); });

}  // namespace
}  // namespace murn::test
