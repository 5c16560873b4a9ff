// SPDX-License-Identifier: MIT
// murn-run --libc around a program that knows nothing of murn (libc_client,
// built plain, fortified and with 64-bit offsets): each fault armed on a C
// library function reaches the program's call with the function's error
// value and errno, a short transfer moves what it says, the triggers and
// caller= pick the calls, threads and a forked child meet the faults, murn's
// own code and what runs before main and after exit meet none; a program
// with a module of its own gets libc beside it. (The sweep of such a
// program is murn-sweep's: tests/tools/murn-sweep.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {
namespace {

// "enable libc FUNCTION WORDS": a FIP of libc is named by its function.
std::string arm(const std::string &function, const std::string &words) {
    return "enable libc " + function + " " + words;
}

struct LibcRun {
    ClientRun run;
    std::string out;  // without the "pid N" line
    std::string err;  // own_lines(run.err)
};

// murn-run OPTIONS -- PROGRAM pid STEPS, the program's debug log removed.
LibcRun murn_run(const std::vector<std::string> &options, const std::string &program,
             const std::vector<std::string> &steps) {
    std::vector<std::string> args = options;
    args.push_back("--");
    std::vector<std::string> with_pid = {"pid"};
    with_pid.insert(with_pid.end(), steps.begin(), steps.end());
    const std::vector<std::string> words = program_command(program, with_pid);
    args.insert(args.end(), words.begin(), words.end());
    ClientOptions client_options;
    client_options.env = run_env({});
    LibcRun r{run_client("murn-run", args, client_options), {}, {}};
    r.err = own_lines(r.run.err);
    std::istringstream in(r.run.out);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("pid ")) {
            unlink(log_path(static_cast<pid_t>(std::stoi(line.substr(4)))).c_str());
        } else {
            r.out += line + "\n";
        }
    }
    return r;
}

class Files {
public:
    Files() {
        std::ofstream(dir_ / "data") << std::string(200, 'd');
        std::ofstream(dir_ / "lines") << "first line\nsecond line\n";
    }
    // {dir} in a word becomes the directory.
    std::vector<std::string> in_dir(std::vector<std::string> words) const {
        for (std::string &w : words) {
            if (const std::size_t at = w.find("{dir}"); at != std::string::npos) {
                w.replace(at, 5, dir_.path());
            }
        }
        return words;
    }

private:
    TempDir dir_;
};

// {program} in an arming becomes the program's file name (for caller=).
std::string for_program(std::string line, const std::string &program) {
    if (const std::size_t at = line.find("{program}"); at != std::string::npos) {
        line.replace(at, 9, program);
    }
    return line;
}

struct FaultCase {
    const char *name;
    std::vector<std::string> armings;  // start-up lines
    std::vector<std::string> steps;
    std::string out;
};

std::ostream &operator<<(std::ostream &os, const FaultCase &c) {
    return os << c.name;
}

const char *const variants[] = {"libc_client", "libc_fortified_client", "libc_lfs_client"};

// Every arming names the program as caller, so that the C library's own
// calls (stdio's buffers, say) never take a fault meant for the program.
const FaultCase fault_cases[] = {
    {"nothing_armed", {}, {"alloc:malloc", "save:{dir}/saved", "read:{dir}/data:100", "connect", "fopen:{dir}/f"},
     "malloc: ok\nsave: ok\nread: 100\nconnect: 0\nfwrite: 64 error=0\nfclose: 0\n"},
    {"malloc_fails", {arm("malloc", "action=fail repeat=1 caller={program}")}, {"alloc:malloc", "alloc:malloc"},
     "malloc: NULL ENOMEM\nmalloc: ok\n"},
    {"calloc_errno", {arm("calloc", "action=errno errno=EAGAIN caller={program}")}, {"alloc:calloc"},
     "calloc: NULL EAGAIN\n"},
    {"realloc_fails", {arm("realloc", "action=fail caller={program}")}, {"alloc:realloc"}, "realloc: NULL ENOMEM\n"},
    {"strdup_fails", {arm("strdup", "action=fail caller={program}")}, {"alloc:strdup"}, "strdup: NULL ENOMEM\n"},
    {"posix_memalign_returns_its_error", {arm("posix_memalign", "action=fail caller={program}")},
     {"alloc:posix_memalign"}, "posix_memalign: ENOMEM\n"},
    {"open_fails", {arm("open", "action=fail caller={program}")}, {"save:{dir}/saved"}, "save: open -1 ENOENT\n"},
    {"write_meets_a_full_disk", {arm("write", "action=errno errno=ENOSPC caller={program}")}, {"save:{dir}/saved"},
     "save: write -1 ENOSPC\n"},
    {"fsync_reports_eio", {arm("fsync", "action=fail caller={program}")}, {"save:{dir}/saved"},
     "save: fsync -1 EIO\n"},
    {"rename_fails", {arm("rename", "action=fail caller={program}")}, {"save:{dir}/saved", "stat:{dir}/saved"},
     "save: rename -1 EACCES\nstat: -1 ENOENT\n"},
    {"short_write", {arm("write", "action=short bytes=4 caller={program}")}, {"save:{dir}/saved"},
     "save: write 4 of 11\nsave: ok\n"},
    {"short_read_of_n_bytes", {arm("read", "action=short bytes=3 caller={program}")}, {"read:{dir}/data:100"},
     "read: 3\n"},
    {"short_read_of_half", {arm("read", "action=short caller={program}")}, {"read:{dir}/data:100"}, "read: 50\n"},
    {"short_pread", {arm("pread", "action=short bytes=5 caller={program}")}, {"pread:{dir}/data:100"},
     "pread: 5\n"},
    {"read_interrupted", {arm("read", "action=eintr caller={program}")}, {"read:{dir}/data:100"},
     "read: -1 EINTR\n"},
    {"read_fails", {arm("read", "action=fail caller={program}")}, {"read:{dir}/data:100"}, "read: -1 EIO\n"},
    {"stat_fails", {arm("stat", "action=fail caller={program}")}, {"stat:{dir}/data"}, "stat: -1 ENOENT\n"},
    {"connect_refused", {arm("connect", "action=fail caller={program}")}, {"connect"},
     "connect: -1 ECONNREFUSED\n"},
    {"fopen_fails", {arm("fopen", "action=fail caller={program}")}, {"fopen:{dir}/f"}, "fopen: NULL ENOENT\n"},
    {"fwrite_fails", {arm("fwrite", "action=errno errno=ENOSPC caller={program}")}, {"fopen:{dir}/f"},
     "fwrite: 0 ENOSPC error=1\nfclose: 0\n"},
    {"short_fwrite", {arm("fwrite", "action=short bytes=10 caller={program}")}, {"fopen:{dir}/f"},
     "fwrite: 10 ENOSPC error=1\nfclose: 0\n"},
    {"fclose_fails", {arm("fclose", "action=fail caller={program}")}, {"fopen:{dir}/f"},
     "fwrite: 64 error=0\nfclose: -1 ENOSPC\n"},
    {"fgets_fails", {arm("fgets", "action=fail caller={program}")}, {"fgets:{dir}/lines"},
     "fgets: NULL EIO error=1\n"},
    {"skip_and_repeat", {arm("malloc", "action=fail skip=1 repeat=1 caller={program}")},
     {"alloc:malloc", "alloc:malloc", "alloc:malloc"}, "malloc: ok\nmalloc: NULL ENOMEM\nmalloc: ok\n"},
    {"caller_keeps_the_library_out", {arm("malloc", "action=fail caller={program}")}, {"helper", "alloc:malloc"},
     "helper malloc: ok\nmalloc: NULL ENOMEM\n"},
    {"caller_names_the_library", {arm("malloc", "action=fail caller=liblibc_helper.so")},
     {"helper", "alloc:malloc"}, "helper malloc: NULL\nmalloc: ok\n"},
    {"threads_share_the_repeat_count", {arm("malloc", "action=fail repeat=2 caller={program}")}, {"threads:4"},
     "threads: 2 of 4 got NULL\n"},
    {"thread_creation_fails", {arm("pthread_create", "action=fail caller={program}")}, {"threads:2"},
     "threads: pthread_create failed\n"},
    {"forked_child_meets_the_fault", {arm("malloc", "action=fail caller={program}")}, {"fork"},
     "fork: child malloc NULL\n"},
    {"fork_fails", {arm("fork", "action=fail caller={program}")}, {"fork"}, "fork: -1 EAGAIN\n"},
    // Nothing the program runs before main or after exit is faulted, whoever calls.
    {"nothing_before_main_or_after_exit", {arm("malloc", "action=fail")}, {"ctor", "atexit"},
     "ctor malloc: ok\natexit malloc: ok\n"},
};

class Faults : public testing::TestWithParam<std::tuple<const char *, FaultCase>> {};

TEST_P(Faults, ReachTheProgramWithTheFunctionsErrorValue) {
    const auto &[program, c] = GetParam();
    const Files files;
    std::vector<std::string> options = {"--libc"};
    for (const std::string &line : c.armings) {
        options.push_back("--arm");
        options.push_back(for_program(line, program));
    }
    const LibcRun r = murn_run(options, program, files.in_dir(c.steps));
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::Combine(testing::ValuesIn(variants), testing::ValuesIn(fault_cases)),
                         [](const testing::TestParamInfo<std::tuple<const char *, FaultCase>> &p) {
                             return std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
                         });

// --libc-startup: the constructor's malloc, before main, is the program's too.
TEST(Startup, FaultsFromLoadOnWhenAsked) {
    const LibcRun r = murn_run({"--libc", "--libc-startup", "--arm", arm("malloc", "action=fail caller=libc_client")},
                           "libc_client", {"ctor"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.out, "ctor malloc: NULL ENOMEM\n");
}

// --libc=LIST: the functions left out pass untouched, armed or not.
TEST(FunctionList, OnlyTheListedFunctionsAreFaulted) {
    const Files files;
    const LibcRun r = murn_run({"--libc=malloc,fsync", "--arm", arm("open", "action=fail"), "--arm",
                            arm("malloc", "action=fail caller=libc_client")},
                           "libc_client", files.in_dir({"save:{dir}/saved", "alloc:malloc"}));
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.out, "save: ok\nmalloc: NULL ENOMEM\n");
}

// A program with a module of its own: both modules are there, and each
// one's faults reach the program.
TEST(OwnModules, LibcBesideTheProgramsModule) {
    const LibcRun r = murn_run({"--libc", "--arm", "enable own 2 action=own_fail", "--arm",
                            arm("malloc", "action=fail repeat=1 caller=libc_modules_client")},
                           "libc_modules_client", {"own", "alloc:malloc", "alloc:malloc"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "init own: 0\nown: fault\nmalloc: NULL ENOMEM\nmalloc: ok\n");
}

// A program whose own module is named libc keeps it: murn-run says that the
// C library's calls are not interposed, and the module's FIP is the
// program's.
TEST(OwnModules, ProgramsOwnModuleNamedLibcKeepsTheName) {
    const LibcRun r =
        murn_run({"--libc", "--arm", "enable libc point action=own_fail"}, "libc_named_client", {"own", "alloc:malloc"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.out, "init libc: 0\nown: fault\nmalloc: ok\n");
    EXPECT_NE(r.err.find("murn-run --libc: the program declares a module named libc itself; the C library's calls "
                         "are not interposed\n"),
              std::string::npos)
        << r.err;
}

// With the allocation, file and socket functions failing for any caller,
// the console still serves murnctl, which reports the module as any other,
// and the debug log gets its lines. (fflush stays: the program's output
// must reach the test.)
TEST(MurnsOwnCode, NeverFaulted) {
    TempDir runtime;
    TempDir dir;
    const std::vector<std::string> env = run_env({"XDG_RUNTIME_DIR=" + runtime.path()});
    std::vector<std::string> args = {"--libc", "--serve"};
    for (const char *function : {"malloc", "calloc", "realloc", "open", "read", "write", "close", "socket", "accept",
                                 "poll", "fopen", "fputs", "pthread_create"}) {
        args.push_back("--arm");
        args.push_back(arm(function, "action=fail"));
    }
    args.push_back("--");
    const std::string go = dir / "go";
    for (const std::string &w : program_command("libc_client", {"pid", "waitfile:" + go, "alloc:malloc"})) {
        args.push_back(w);
    }
    Background run("murn-run", args, env);
    const auto at = run.wait_for("pid ");
    ASSERT_TRUE(at.has_value()) << run.output();
    ASSERT_TRUE(run.wait_for("\n", *at).has_value());
    const std::string pid = run.output().substr(*at, run.output().find('\n', *at) - *at);
    ClientOptions options;
    options.env = env;
    const ClientRun modules = run_client("murnctl", {pid, "modules"}, options);
    EXPECT_EQ(modules.exit_code, 0) << modules.err;
    EXPECT_EQ(modules.out, "\tModule name: libc\nTotal number of modules containing FIP: 1\n");
    const ClientRun stats = run_client("murnctl", {pid, "stats", "libc"}, options);
    EXPECT_EQ(stats.exit_code, 0) << stats.err;
    EXPECT_NE(stats.out.find("FIP 2 malloc armed hits="), std::string::npos) << stats.out;
    std::ofstream(go) << "";
    EXPECT_TRUE(run.wait_for("malloc: NULL ENOMEM\n").has_value()) << run.output();
    EXPECT_EQ(run.stop(0), 0) << run.output();
    const std::string log_file = log_path(static_cast<pid_t>(std::stoi(pid)));
    const std::optional<std::string> log = read_file(log_file);
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find("<murn_ctl> armed libc FIP 2: action 1"), std::string::npos) << *log;
    unlink(log_file.c_str());
}

// Before the program runs: a list with a name that is not the module's.
// (A program the preload cannot reach murn-run refuses, --libc or not:
// tests/tools/murn-run.)
TEST(Refused, UnknownFunctionInTheList) {
    const LibcRun r = murn_run({"--libc=malloc,mallok"}, "libc_client", {"alloc:malloc"});
    EXPECT_EQ(r.run.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("murn-run: --libc: 'mallok' is not a function of the module libc"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace murn::test
