// SPDX-License-Identifier: MIT
// murn-run --under 'CMD ARGS': CMD ARGS PROGRAM ARG... runs with the faults
// armed in PROGRAM only: a tool that is a murn client itself is not armed
// and hands the program the whole environment; gdb in batch mode and
// valgrind's memcheck show where an armed fault crashes the program; bad
// commands and programs are refused before anything runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {
namespace {

ClientRun under(const std::string &command, const std::vector<std::string> &arms, const std::string &program,
                const std::vector<std::string> &args, const std::string &cwd = {}) {
    // The program's log goes; what a tool's own is, is the tool's.
    std::vector<std::string> words = {"--log", "off", "--under", command};
    for (const std::string &arm : arms) {
        words.insert(words.end(), {"--arm", arm});
    }
    words.push_back("--");
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    ClientOptions options;
    options.env = run_env({});
    if (!cwd.empty()) {
        options.in_child = [cwd] { return chdir(cwd.c_str()) == 0; };
    }
    return run_client("murn-run", words, options);
}

// The tool, run_console_client, initialises the same module and makes the
// same call as the program: only the program's call fails. The tool sees
// the hand-over untouched; the program, as always, takes it away.
TEST(Under, FaultsArmedInTheProgramOnly) {
    if (!programs_run_natively()) {
        GTEST_SKIP() << "the program runs under an emulator or a checker";
    }
    const ClientRun r = under(client_path("run_console_client") + " pid init:runmod call env run",
                              {"enable runmod 2 action=2"}, client_path("run_client"), {"init:runmod", "call", "env"});
    // The tool, a murn client run as without murn-run, has a log of its own.
    if (r.out.starts_with("pid ")) {
        unlink(log_path(static_cast<pid_t>(std::stoi(r.out.substr(4)))).c_str());
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(own_lines(r.err), "");
    const std::size_t program = r.out.find("init runmod: 0\ncall: fault\n");
    ASSERT_NE(program, std::string::npos) << r.out;
    const std::string tool = r.out.substr(r.out.find('\n') + 1, program);
    const std::string preload = "LD_PRELOAD=" + client_path("libmurn_run.so");
    EXPECT_TRUE(tool.starts_with("init runmod: 0\ncall: ok\n" + preload + "\nMURN_RUN_LINES=")) << tool;
    EXPECT_EQ(tool.find("MURN_RUN_LINES=(unset)"), std::string::npos) << tool;
    EXPECT_NE(tool.find("libmurn_run.so mapped: yes\n"), std::string::npos) << tool;
    EXPECT_NE(r.out.find("LD_PRELOAD=(unset)\nMURN_RUN_LINES=(unset)\n", program), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("child status 0\n")) << r.out;
}

// The command's words as a shell splits them, nothing expanded, then the
// program by the path of its executable, then its arguments.
TEST(Under, CommandWordsThenTheProgram) {
    if (!programs_run_natively()) {
        GTEST_SKIP() << "the program runs under an emulator or a checker";
    }
    const std::string program = client_path("run_client");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(program.c_str(), resolved), nullptr);
    const ClientRun r = under(R"(/bin/echo 'a  b' "c \"d\" \$HOME" e\ f $HOME)", {}, program, {"exit:0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("a  b c \"d\" $HOME e f $HOME ") + resolved + " exit:0\n");
}

struct ToolCase {
    const char *name;
    std::string tool;                      // what must be installed
    std::string command;
    std::string probe;                     // the tool on a program that exits 0: 0 when it works here
    std::vector<std::string> shown;        // in the tool's output, in order
};

std::ostream &operator<<(std::ostream &os, const ToolCase &c) {
    return os << c.name;
}

class UnderTool : public testing::TestWithParam<ToolCase> {};

// sweep_client's second record parse, failed, writes where nothing may be
// written: the tool shows the write in write_where_forbidden, by its line.
TEST_P(UnderTool, ShowsWhereTheArmedFaultCrashes) {
    const ToolCase &c = GetParam();
    if (!programs_debug_natively()) {
        GTEST_SKIP() << "the program runs under an emulator or a checker, or needs a sanitizer's runtime first";
    }
    if (!installed(c.tool)) {
        GTEST_SKIP() << c.tool << " is not installed";
    }
    // valgrind runs a 32-bit program only with that libc's debugging symbols
    if (std::system((c.probe + " " + client_path("run_client") + " exit:0 >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << c.tool << " cannot run the target's programs on this machine";
    }
    TempDir dir;
    const ClientRun r = under(c.command, {"enable sweepmod 3 action=fail skip=1 repeat=1"}, client_path("sweep_client"),
                              {}, dir.path());
    const std::string output = r.out + r.err;
    std::size_t at = 0;
    for (const std::string &text : c.shown) {
        at = output.find(text, at);
        ASSERT_NE(at, std::string::npos) << "no '" << text << "' in order in:\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UnderTool,
    testing::Values(
        ToolCase{"gdb_batch", "gdb", "gdb -q -batch -ex run -ex bt --args", "gdb -q -batch -ex run --args",
                 {"Program received signal SIGSEGV", "write_where_forbidden () at ", "sweep_client.c:",
                  "#1 ", " in main ("}},
        ToolCase{"valgrind_memcheck", "valgrind", "valgrind --tool=memcheck -q", "valgrind -q --error-exitcode=1",
                 // the file as the compiler recorded it: by its name (gcc) or its path (clang)
                 {"Invalid write of size 4", "at 0x", ": write_where_forbidden (", "sweep_client.c:", "by 0x",
                  ": main (", "sweep_client.c:", "Process terminating with default action of signal 11 (SIGSEGV)"}}),
    [](const testing::TestParamInfo<ToolCase> &p) { return std::string(p.param.name); });

struct UnderRefusal {
    const char *name;
    std::string command;
    std::string program;  // {script}: a shell script
    int status;
    std::string err;
};

std::ostream &operator<<(std::ostream &os, const UnderRefusal &c) {
    return os << c.name;
}

class UnderRefused : public testing::TestWithParam<UnderRefusal> {};

TEST_P(UnderRefused, BeforeAnythingRuns) {
    const UnderRefusal &c = GetParam();
    TempDir dir;
    const std::string script = dir / "script";
    std::ofstream(script) << "#!/bin/sh\nexec true\n";
    chmod(script.c_str(), 0755);
    const std::string program = c.program == "{script}" ? script : c.program;
    const ClientRun r = under(c.command, {}, program, {});
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    std::string expected = c.err;
    if (const std::size_t at = expected.find("{script}"); at != std::string::npos) {
        expected.replace(at, 8, script);
    }
    EXPECT_TRUE(own_lines(r.err).starts_with(expected)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnderRefused,
    testing::Values(
        UnderRefusal{"unclosed_quote", "gdb -ex 'run", "/bin/true", 2,
                     "murn-run: --under 'gdb -ex 'run': a quote or a backslash is not closed\nusage: murn-run "},
        UnderRefusal{"trailing_backslash", "gdb \\", "/bin/true", 2,
                     "murn-run: --under 'gdb \\': a quote or a backslash is not closed\n"},
        UnderRefusal{"no_command", " \t ", "/bin/true", 2, "murn-run: --under needs a command\nusage: murn-run "},
        UnderRefusal{"program_not_in_path", "strace", "no-such-program-anywhere", 127,
                     "murn-run: no-such-program-anywhere not found in PATH\n"},
        UnderRefusal{"program_not_there", "strace", "/nonexistent/program", 127,
                     "murn-run: /nonexistent/program is no executable file\n"},
        UnderRefusal{"script", "strace", "{script}", 2,
                     "murn-run: --under: {script} is a script: name the program it runs"}),
    [](const testing::TestParamInfo<UnderRefusal> &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace murn::test
