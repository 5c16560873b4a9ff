// SPDX-License-Identifier: MIT
// murn-sweep around sweep_client, whose error paths are handled, crash, hang
// or fail: each outcome at its occasion, the same report at any -j, the
// JSON document against the table, a stop that leaves nothing running, and
// the refusals of bad input. Also murn-run's counts file, which the sweep
// stands on. murn-sweep and murn-run run as the target runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

#ifndef MURN_TEST_EMULATOR
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {
namespace {

// Time enough for any run of sweep_client on a loaded machine or under an
// emulator: only the hung run waits it out.
const std::string run_timeout = "4000";

// A crash must reach the kernel's default action, not a sanitizer's report.
std::vector<std::string> sweep_env(const std::vector<std::string> &extra) {
    std::vector<std::string> env = run_env(extra);
    for (const std::string name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const auto given = std::find_if(env.begin(), env.end(),
                                        [&](const std::string &entry) { return entry.starts_with(name + "="); });
        const char *inherited = std::getenv(name.c_str());
        const std::string value = given != env.end() ? given->substr(name.size() + 1)
                                  : inherited != nullptr ? inherited : "";
        const std::string entry = name + "=" + (value.empty() ? "" : value + ":") + "handle_segv=0";
        if (given != env.end()) {
            *given = entry;
        } else {
            env.push_back(entry);
        }
    }
    return env;
}

// murn-sweep starts murn-run itself: on a target run under an emulator,
// through a script that starts murn-run under the emulator.
std::vector<std::string> murn_run_option(const TempDir &dir) {
    const std::string emulator = MURN_TEST_EMULATOR;
    if (emulator.empty()) {
        return {};
    }
    const std::string script = dir / "murn-run";
    std::ofstream(script) << "#!/bin/sh\nexec " << emulator << " " << client_path("murn-run") << " \"$@\"\n";
    chmod(script.c_str(), 0755);
    return {"--murn-run", script};
}

struct Sweep {
    TempDir dir;
    ClientOptions client;

    Sweep() { client.env = sweep_env({"TMPDIR=" + dir.path()}); }

    std::vector<std::string> args(std::vector<std::string> options, const std::vector<std::string> &program_args = {},
                                  const std::string &program = "sweep_client") {
        const std::vector<std::string> runner = murn_run_option(dir);
        options.insert(options.begin(), runner.begin(), runner.end());
        options.push_back("--");
        const std::vector<std::string> words = program_command(program, program_args);
        options.insert(options.end(), words.begin(), words.end());
        return options;
    }

    ClientRun run(const std::vector<std::string> &options, const std::vector<std::string> &program_args = {}) {
        return run_client("murn-sweep", args(options, program_args), client);
    }

    // The scratch directories murn-sweep left in TMPDIR.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.path().c_str())) {
            while (const dirent *entry = readdir(d)) {
                if (std::string(entry->d_name).starts_with("murn-sweep.")) {
                    names.emplace_back(entry->d_name);
                }
            }
            closedir(d);
        }
        return names;
    }
};

std::string collapsed(const std::string &line) {
    std::istringstream in(line);
    std::string out;
    for (std::string word; in >> word;) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The table's rows, blanks collapsed.
std::vector<std::string> table_rows(const std::string &out) {
    std::istringstream in(out);
    std::vector<std::string> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("FIP ")) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            rows.push_back(collapsed(line));
        }
    }
    return rows;
}

std::string section(const std::string &out, const std::string &heading) {
    const std::size_t at = out.find(heading);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = out.find("\n\n", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const std::vector<std::string> every_outcome = {
    "sweepmod:2 1 handled exit 0 opening the store fails",
    "sweepmod:2 2 handled exit 0 opening the store fails",
    "sweepmod:2 3 handled exit 0 opening the store fails",
    "sweepmod:3 1 handled exit 0 parsing a record fails",
    "sweepmod:3 2 crashed SIGSEGV parsing a record fails",
    "sweepmod:3 3 handled exit 0 parsing a record fails",
    "sweepmod:4 1 hung SIGKILL flushing the store fails",
    "sweepmod:4 2 failed exit 3 flushing the store fails",
    "sweepmod:6 1 handled exit 0 the first start's set-up fails",
    "sweepmod:7 1 handled exit 0 odd\\ttext \\\\ \"quoted\"",
};

TEST(Sweep, FindsEachOutcomeAtItsOccasion) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const ClientRun r = sweep.run({"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), every_outcome) << r.out;
    EXPECT_NE(r.out.find("\nsummary: 10 runs: 7 handled, 1 failed, 1 crashed, 1 hung, 0 not reached\n"),
              std::string::npos)
        << r.out;
    const std::string program = collapsed(sweep.args({}).back());
    const std::string repeat = section(r.out, "to repeat a crashed or hung run:");
    EXPECT_NE(repeat.find("sweepmod:3 occasion 2, crashed SIGSEGV:\n    murn-run --arm 'enable sweepmod 3 action=fail "
                          "skip=1 repeat=1' -- "),
              std::string::npos)
        << r.out;
    EXPECT_NE(repeat.find("sweepmod:4 occasion 1, hung SIGKILL:\n    murn-run --arm 'enable sweepmod 4 action=fail "
                          "skip=0 repeat=1' -- "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(collapsed(section(r.out, "uncovered:")),
              collapsed("uncovered: declared, never reached in the baseline:\n sweepmod:5 a path no run takes\n"
                        " idle:2 a module nobody initialises (module never initialised)"))
        << r.out;
    // Each run had a fresh copy: the work directory itself stays empty.
    EXPECT_NE(access((work + "/state").c_str(), F_OK), 0);
    EXPECT_TRUE(sweep.left_behind().empty());
}

// The guide's worked sweep of the demo, its times aside, is what the demo
// gives; the README's summary line is the guide's.
TEST(Sweep, DemoAsTheGuideShowsIt) {
    const std::optional<std::string> guide = read_file(std::string(MURN_TEST_SOURCE_ROOT) + "/docs/sweeping-faults.md");
    const std::optional<std::string> readme = read_file(std::string(MURN_TEST_SOURCE_ROOT) + "/README.md");
    ASSERT_TRUE(guide && readme);
    std::vector<std::string> shown;
    std::istringstream in(*guide);
    for (std::string line; std::getline(in, line) && !line.starts_with("summary: ");) {
        if (line.starts_with("sensor:") || line.starts_with("uplink:")) {
            shown.push_back(collapsed(std::regex_replace(line, std::regex(" [0-9]+ ms "), " ")));
        }
    }
    Sweep sweep;
    const ClientRun r = run_client(
        "murn-sweep",
        sweep.args({"--no-times", "-q", "--action", "1"}, {"--ticks", "1", "--tick-ms", "0"}, "murn_demo"),
        sweep.client);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), shown) << r.out;
    const std::string summary = "summary: 13 runs: 13 handled, 0 failed, 0 crashed, 0 hung, 0 not reached\n";
    EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
    EXPECT_NE(guide->find(summary), std::string::npos);
    EXPECT_NE(readme->find(summary), std::string::npos);
}

// Without --copy-dir the baseline leaves ./state behind, and FIP 6's only
// occasion is never reached again: the program's path changed.
TEST(Sweep, FaultNeverFiredIsNotReached) {
    Sweep sweep;
    sweep.client.in_child = [&sweep] { return chdir(sweep.dir.path().c_str()) == 0; };
    const ClientRun r = sweep.run({"--fip", "sweepmod:6", "--fip", "sweepmod:2", "--no-times", "-q"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), (std::vector<std::string>{
                                     "sweepmod:2 1 handled exit 0 opening the store fails",
                                     "sweepmod:2 2 handled exit 0 opening the store fails",
                                     "sweepmod:2 3 handled exit 0 opening the store fails",
                                     "sweepmod:6 1 not reached exit 0 the first start's set-up fails",
                                 }))
        << r.out;
    EXPECT_EQ(section(r.out, "uncovered:"), "");
}

TEST(Sweep, SameReportAtAnyParallelism) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const std::vector<std::string> options = {"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q"};
    std::vector<std::string> one = options;
    one.insert(one.end(), {"-j", "1"});
    std::vector<std::string> eight = options;
    eight.insert(eight.end(), {"-j", "8"});
    const ClientRun serial = sweep.run(one);
    const ClientRun parallel = sweep.run(eight);
    ASSERT_EQ(serial.exit_code, 1) << serial.out << serial.err;
    EXPECT_EQ(parallel.exit_code, 1) << parallel.err;
    EXPECT_EQ(serial.out, parallel.out);
    EXPECT_EQ(table_rows(serial.out), every_outcome);
}

// At most --max-occasions of a FIP's occasions, spread evenly from a start
// that the seed moves below the gap: ten occasions, three runs, a gap of 3.
TEST(Sweep, SpreadsOccasionsBySeed) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const auto occasions = [&](const std::string &seed) {
        const ClientRun r = sweep.run(
            {"--copy-dir", work, "--fip", "sweepmod:2", "--max-occasions", "3", "--seed", seed, "-q"}, {"opens:10"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string list;
        for (const std::string &row : table_rows(r.out)) {
            list += row.substr(11, row.find(' ', 11) - 11) + " ";
        }
        return list;
    };
    EXPECT_EQ(occasions("0"), "1 4 7 ");
    // splitmix64 of the seed, modulo the gap: 1 for seed 2, 2 for seed 1,
    // 0 for seed 3.
    EXPECT_EQ(occasions("2"), "2 5 8 ");
    EXPECT_EQ(occasions("1"), "3 6 9 ");
    EXPECT_EQ(occasions("1"), "3 6 9 ");
    EXPECT_EQ(occasions("3"), "1 4 7 ");
}

// The document as python3's json module reads it, one line per run, against
// the table; the HTML page embeds the same document.
TEST(Sweep, JsonDocumentMatchesTable) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is needed to read the JSON document";
    }
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    const std::string json = sweep.dir / "sweep.json";
    const std::string page = sweep.dir / "sweep.html";
    mkdir(work.c_str(), 0755);
    const ClientRun r = sweep.run(
        {"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q", "--json", json, "--html", page, "-j", "3"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string script = sweep.dir / "read.py";
    std::ofstream(script) << R"(import json, re, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
# the page carries the very document --json wrote
embedded = re.search(r'<script type="application/json" id="sweep-data">(.*?)</script>',
                     open(sys.argv[2], encoding="utf-8").read(), re.S)
assert embedded and json.loads(embedded.group(1)) == d
assert d["format"] == "murn-sweep" and d["version"] == 1, d["format"]
assert d["options"]["jobs"] == 3 and d["options"]["arming"] == "action=fail" and d["options"]["timeout_ms"] == 4000
assert d["baseline"]["exit_status"] == 0 and d["baseline"]["signal"] is None and d["baseline"]["output_bytes"] > 0
escaped = lambda t: t.replace("\\", "\\\\").replace("\t", "\\t")
for run in d["runs"]:
    status = run["signal"] if run["signal"] else "exit %d" % run["exit_status"]
    print("%s:%d %d %s %s %s" % (run["module"], run["id"], run["occasion"], run["outcome"], status,
                                 escaped(run["description"])))
    assert run["reproduce"].startswith("murn-run --arm 'enable %s %d " % (run["module"], run["id"]))
    assert (run["fired"] is None) == (run["outcome"] in ("crashed", "hung")), run
print(" ".join("%s=%d" % (k, v) for k, v in sorted(d["summary"].items())))
print(" ".join("%s:%d:%s" % (f["module"], f["id"], f["swept"]) for f in d["fips"]))
print(" ".join("%s:%d" % (f["module"], f["id"]) for f in d["uncovered"]))
)";
    const std::string listing = sweep.dir / "listing.txt";
    ASSERT_EQ(std::system(("python3 " + script + " " + json + " " + page + " > " + listing).c_str()), 0);
    std::vector<std::string> lines;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), every_outcome.size() + 3);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), table_rows(r.out));
    EXPECT_EQ(lines[10], "crashed=1 failed=1 handled=7 hung=1 not reached=0");
    EXPECT_EQ(lines[11], "sweepmod:2:[1, 2, 3] sweepmod:3:[1, 2, 3] sweepmod:4:[1, 2] sweepmod:6:[1] sweepmod:7:[1]");
    EXPECT_EQ(lines[12], "sweepmod:5 idle:2");
}

// Whether the process runs: not gone, nor dead and waiting for a parent to
// reap it (an emulator may not let the sweep be its subreaper, and then the
// system's init reaps it in its own time).
bool running(const std::string &pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

// A killed process may take a moment to die when the sweep is not the one
// that reaps it.
bool still_running_after_a_while(const std::string &pid) {
    for (int i = 0; i < 200 && running(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running(pid);
}

// SIGINT to the sweep while a run hangs: every run killed and reaped, the
// scratch directory gone, exit status 130.
TEST(Sweep, InterruptLeavesNothingRunning) {
    Sweep sweep;
    const std::string mark = sweep.dir / "mark";
    std::vector<std::string> env = sweep.client.env;
    env.push_back("SWEEP_MARK=" + mark);
    Background sweeping("murn-sweep", sweep.args({"--fip", "sweepmod:4", "--timeout", "60000", "-j", "2", "-q"}), env);
    std::string pid_text;
    for (int i = 0; i < 3000 && pid_text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(mark) >> pid_text;
    }
    ASSERT_FALSE(pid_text.empty()) << sweeping.output();
    ASSERT_TRUE(running(pid_text));
    EXPECT_EQ(sweeping.stop(SIGINT), 130) << sweeping.output();
    EXPECT_NE(sweeping.output().find("murn-sweep: stopped by SIGINT: every run killed\n"), std::string::npos)
        << sweeping.output();
    EXPECT_FALSE(still_running_after_a_while(pid_text)) << "the hanging program is still there";
    EXPECT_TRUE(sweep.left_behind().empty());
}

struct BadInput {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> program_args;  // of sweep_client; {"-"}: a program that does not exist
    std::string message;
};

void PrintTo(const BadInput &c, std::ostream *os) {
    *os << c.name;
}

class SweepRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(SweepRefuses, WithStatusTwo) {
    const BadInput &c = GetParam();
    Sweep sweep;
    std::vector<std::string> args;
    if (c.program_args == std::vector<std::string>{"-"}) {
        args = murn_run_option(sweep.dir);
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--", "/nonexistent/program"});
    } else {
        args = sweep.args(c.options, c.program_args);
    }
    const ClientRun r = run_client("murn-sweep", args, sweep.client);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(own_lines(r.err).find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(sweep.left_behind().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepRefuses,
    ::testing::Values(
        BadInput{"missing_program", {}, {"-"}, "murn-sweep: cannot find /nonexistent/program: No such file"},
        BadInput{"baseline_crashes", {}, {"crash"}, "crashed (SIGSEGV) with nothing armed: nothing swept\n"},
        BadInput{"baseline_hangs",
                 {"--baseline-timeout", "300"},
                 {"hang"},
                 "did not end within 300 ms (--baseline-timeout): killed, nothing swept\n"},
        BadInput{"unknown_fip", {"--fip", "sweepmod:42"}, {}, "--fip sweepmod:42: the program declares no FIP 42"},
        BadInput{"unknown_module", {"--module", "radio"}, {}, "--module radio: the program declares no module radio\n"},
        BadInput{"malformed_fip", {"--fip", "sweepmod"}, {}, "--fip takes M:ID"},
        BadInput{"zero_occasions", {"--max-occasions", "0"}, {}, "--max-occasions takes 1 to 1000000, not '0'"},
        BadInput{"zero_jobs", {"-j", "0"}, {}, "-j takes 1 to 1024, not '0'"},
        BadInput{"timeout_word", {"--timeout", "soon"}, {}, "--timeout takes milliseconds, 1 to 86400000, not 'soon'"},
        BadInput{"action_option", {"--action", "errno bogus=1"}, {}, "--action takes an action and the options"},
        BadInput{"refused_action", {"--action", "nosuch"}, {}, "was refused: murn-run: --arm 1: error:"},
        BadInput{"copy_dir_missing", {"--copy-dir", "/nonexistent/dir"}, {}, "--copy-dir /nonexistent/dir is no directory"},
        BadInput{"unknown_option", {"--bogus"}, {}, "murn-sweep: unknown option '--bogus'\nusage: murn-sweep"},
        BadInput{"murn_run_missing", {"--murn-run", "/nonexistent/murn-run"}, {}, "cannot run murn-run at /nonexistent/murn-run"}),
    [](const ::testing::TestParamInfo<BadInput> &p) { return std::string(p.param.name); });

// murn-run's counts, read the way the sweep reads them.
struct CountsRun {
    ClientRun run;
    std::vector<std::string> lines;
};

CountsRun counts_of(const TempDir &dir, const std::vector<std::string> &options,
                    const std::vector<std::string> &program_args = {}) {
    const std::string file = dir / "counts";
    std::vector<std::string> args = {"--counts", file};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--");
    const std::vector<std::string> words = program_command("sweep_client", program_args);
    args.insert(args.end(), words.begin(), words.end());
    ClientOptions client;
    client.env = sweep_env({});
    client.in_child = [&dir] { return chdir(dir.path().c_str()) == 0; };
    CountsRun r{run_client("murn-run", args, client), {}};
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        r.lines.push_back(line);
    }
    return r;
}

TEST(RunCounts, EveryFipWithItsOccasions) {
    TempDir dir;
    const CountsRun r = counts_of(dir, {"--count-all"});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "murn-run counts 1",
                           "sweepmod\t1\tarmed\tfree\t0\t0\t0\t__dummy_entry_\"sweepmod\"",
                           // the spare store's occasion is a hit the comparator turned away
                           "sweepmod\t2\tarmed\tfree\t4\t3\t0\topening the store fails",
                           "sweepmod\t3\tarmed\tfree\t3\t3\t0\tparsing a record fails",
                           "sweepmod\t4\tarmed\tfree\t2\t2\t0\tflushing the store fails",
                           "sweepmod\t5\tarmed\tfree\t0\t0\t0\ta path no run takes",
                           "sweepmod\t6\tarmed\tfree\t1\t1\t0\tthe first start's set-up fails",
                           "sweepmod\t7\tarmed\tfree\t1\t1\t0\todd\\ttext \\\\ \"quoted\"",
                           "idle\t1\tuninitialised\tfree\t0\t0\t0\t__dummy_entry_\"idle\"",
                           "idle\t2\tuninitialised\tfree\t0\t0\t0\ta module nobody initialises",
                           "# exit 0",
                       }));
}

// An arming of murn-run's own: its counters, and the FIP spent by repeat=1.
TEST(RunCounts, ArmedFipCountsItsFiring) {
    TempDir dir;
    const CountsRun r = counts_of(dir, {"--arm", "enable sweepmod 4 action=fail skip=1 repeat=1"});
    ASSERT_EQ(r.run.exit_code, 3) << r.run.err;
    ASSERT_EQ(r.lines.size(), 11u);
    EXPECT_EQ(r.lines[2], "sweepmod\t2\tdisarmed\tfree\t0\t0\t0\topening the store fails");
    EXPECT_EQ(r.lines[4], "sweepmod\t4\tdisarmed\tfree\t2\t2\t1\tflushing the store fails");
    EXPECT_EQ(r.lines.back(), "# exit 3");
}

// A program a signal ends writes no counts: murn-run notes the signal alone.
// One that another thread ends through exit writes them all the same.
TEST(RunCounts, EndOfTheProgram) {
    TempDir dir;
    const CountsRun crashed = counts_of(dir, {"--count-all"}, {"crash"});
    EXPECT_EQ(crashed.run.exit_code, 128 + SIGSEGV) << crashed.run.err;
    EXPECT_EQ(crashed.lines, std::vector<std::string>{"# signal 11"});
    const CountsRun ended = counts_of(dir, {"--count-all"}, {"thread-exit"});
    EXPECT_EQ(ended.run.exit_code, 4) << ended.run.err;
    ASSERT_EQ(ended.lines.size(), 11u);
    EXPECT_TRUE(ended.lines[2].starts_with("sweepmod\t2\tarmed\tfree\t")) << ended.lines[2];
    EXPECT_EQ(ended.lines.back(), "# exit 4");
}

TEST(RunCounts, CountAllNeedsAFile) {
    const ClientRun r = run_client("murn-run", {"--count-all", "--", "/bin/true"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with("murn-run: --count-all needs --counts FILE\n")) << r.err;
}

// --libc=LIST over a program that knows nothing of murn (libc_client, of
// tests/tools/murn-run/libc): each occasion of the listed functions failed
// in turn, its unchecked malloc crashes it (and the report gives the run
// again, --libc included), its handled failures do not. The runs' debug
// logs go to a /log of the sweep's own.
TEST(Sweep, LibcFindsTheUnhandledPathWithNoWrapper) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root for a /log of the sweep's own";
    }
    Sweep sweep;
    ClientOptions options = sweep.client;
    options.in_child_namespace = [] { return mount("tmpfs", "/log", "tmpfs", 0, "mode=1777") == 0; };
    const ClientRun r = run_client(
        "murn-sweep",
        sweep.args({"--libc=malloc,calloc,realloc,write", "-q", "--no-times", "--timeout", run_timeout},
                   {"alloc:malloc", "save:" + sweep.dir / "saved", "unchecked"}, "libc_client"),
        options);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(", 1 crashed, 0 hung"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("murn-run --libc=malloc,calloc,realloc,write --arm 'enable libc 2 action=fail skip="),
              std::string::npos)
        << r.out;
    // write's one occasion, the save's, is a handled failure.
    std::istringstream table(r.out);
    std::string write_row;
    for (std::string line; std::getline(table, line);) {
        write_row = line.starts_with("libc:17 ") ? line : write_row;
    }
    EXPECT_NE(write_row.find(" handled "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace murn::test
