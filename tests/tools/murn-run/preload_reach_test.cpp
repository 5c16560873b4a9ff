// SPDX-License-Identifier: MIT
// Whether libmurn_run.so reaches the program: from any directory murn-run
// is installed in, whatever its path holds; and where the loader would
// ignore the preload (set-user-ID, set-group-ID, statically linked
// programs), a refusal before the start, or word after the run when only
// the run could tell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "tools/murn-run/murn_run_cases.hpp"

#ifndef MURN_TEST_EMULATOR
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {
namespace {

// murn-run and its library copied together into `dir`, where murn-run
// finds the library beside itself.
bool copy_murn_run(const std::string &dir) {
    std::error_code error;
    std::filesystem::create_directory(dir, error);
    for (const char *name : {"murn-run", "libmurn_run.so"}) {
        std::filesystem::copy_file(client_path(name), dir + "/" + name, error);
        if (error) {
            return false;
        }
    }
    return true;
}

struct InstallCase {
    const char *name;
    std::string directory;  // the last part of murn-run's directory
};

void PrintTo(const InstallCase &c, std::ostream *os) {
    *os << c.name;
}

class InstallPath : public testing::TestWithParam<InstallCase> {};

// The program is armed, and with --follow the program it starts too;
// without --follow its child is free of the library.
TEST_P(InstallPath, ProgramArmedFromAnyDirectory) {
    TempDir root;
    const std::string dir = root / GetParam().directory;
    ASSERT_TRUE(copy_murn_run(dir));
    const std::vector<std::string> child = program_command("run_client", {"pid", "env", "init:runmod", "call"});
    std::vector<std::string> steps = {"pid", "init:runmod", "call", "run"};
    steps.insert(steps.end(), child.begin(), child.end());
    for (const bool follow : {true, false}) {
        std::vector<std::string> options = {"--arm", "enable runmod 2 action=2"};
        if (follow) {
            options.insert(options.begin(), "--follow");
        }
        const RunResult r = murn_run_words(murn_run_args(options, steps), {}, dir);
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_EQ(r.err, "");
        const std::string out = without_pid(r.run.out);
        EXPECT_TRUE(out.starts_with("init runmod: 0\ncall: fault\nLD_PRELOAD=")) << out;
        EXPECT_TRUE(out.ends_with(follow ? "libmurn_run.so mapped: yes\ninit runmod: 0\ncall: fault\nchild status 0\n"
                                         : "libmurn_run.so mapped: no\ninit runmod: 0\ncall: ok\nchild status 0\n"))
            << out;
        if (!follow) {
            EXPECT_NE(out.find("LD_PRELOAD=(unset)\n"), std::string::npos) << out;
        }
    }
}

const InstallCase install_cases[] = {
    {"blank", "murn tools"},
    {"colon", "murn:tools"},
    {"dollar", "$ORIGIN"},
};

INSTANTIATE_TEST_SUITE_P(Paths, InstallPath, testing::ValuesIn(install_cases),
                         [](const testing::TestParamInfo<InstallCase> &p) { return std::string(p.param.name); });

bool under_emulator() {
    return std::string(MURN_TEST_EMULATOR).size() > 0;
}

// A copy of run_client that runs with another user's or group's id.
struct SetIdCase {
    const char *name;
    mode_t bit;
    std::string what;
};

void PrintTo(const SetIdCase &c, std::ostream *os) {
    *os << c.name;
}

class SetIdProgram : public testing::TestWithParam<SetIdCase> {};

TEST_P(SetIdProgram, RefusedBeforeTheStart) {
    const SetIdCase &c = GetParam();
    if (!running_as_root()) {
        GTEST_SKIP() << "only root gives a program another user's set-ID bit";
    }
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        GTEST_SKIP() << "no set-ID bit takes effect under no_new_privs";
    }
    TempDir dir(0755);
    struct statvfs fs {};
    if (statvfs(dir.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
        GTEST_SKIP() << dir.path() << " is mounted nosuid";
    }
    const std::string program = dir / "run_client";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(client_path("run_client"), program, error)) << error.message();
    ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755 | c.bit), 0);
    const RunResult r = murn_run_words({"--arm", "enable runmod 2 action=2", "--", program, "pid", "init:runmod"});
    EXPECT_EQ(r.run.exit_code, 2) << r.run.err;
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.err, "murn-run: " + program + " would run without libmurn_run.so: it is " + c.what +
                         ", and the loader ignores LD_PRELOAD for such a program\n");
}

const SetIdCase set_id_cases[] = {
    {"set_user_id", S_ISUID, "set-user-ID (owner 65534)"},
    {"set_group_id", S_ISGID, "set-group-ID (group 65534)"},
};

INSTANTIATE_TEST_SUITE_P(Bits, SetIdProgram, testing::ValuesIn(set_id_cases),
                         [](const testing::TestParamInfo<SetIdCase> &p) { return std::string(p.param.name); });

// murn-run checks the program itself, of its own machine, so the
// emulator's runner is not in the way.
TEST(StaticProgram, RefusedBeforeTheStart) {
    for (const char *name : {"run_static_client", "run_static_pie_client"}) {
        const std::string program = client_path(name);
        if (access(program.c_str(), X_OK) != 0) {
            continue;  // no static PIE from this toolchain
        }
        const RunResult r = murn_run_words({"--arm", "enable runmod 2 action=2", "--", program});
        EXPECT_EQ(r.run.exit_code, 2) << name << ": " << r.run.err;
        EXPECT_EQ(r.run.out, "") << name;
        EXPECT_EQ(r.err, "murn-run: " + program +
                             " would run without libmurn_run.so: it is statically linked, and only the dynamic "
                             "loader preloads a library\n")
            << name;
    }
}

// A script whose interpreter is statically linked shows only when it runs:
// the library never starts, and murn-run says so instead of naming the
// lines as never initialised; the program's 0 does not pass for armed.
TEST(StaticProgram, ThroughAScriptSaidAfterTheRun) {
    if (under_emulator()) {
        GTEST_SKIP() << "the host cannot run the target's interpreter for the script";
    }
    TempDir dir(0755);
    const std::string script = dir / "script";
    std::ofstream(script) << "#!" << client_path("run_static_client") << "\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const RunResult r = murn_run_words({"--arm", "enable runmod 2 action=2", "--", script});
    EXPECT_EQ(r.run.exit_code, 125) << r.run.err;
    EXPECT_EQ(r.run.out, "static program ran with 1 arguments\n");
    EXPECT_EQ(r.err, "murn-run: libmurn_run.so never started in " + script +
                         ", so nothing was armed: the loader ignores the preload in a set-user-ID, set-group-ID or "
                         "statically linked program, and in one of another machine\n"
                         "murn-run: the program exited 0, but 1 start-up line armed nothing: exit status 125 "
                         "(--lenient: the program's own)\n");
}

}  // namespace
}  // namespace murn::test
