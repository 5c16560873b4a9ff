// SPDX-License-Identifier: MIT
// murn-sweep around sweep_client, whose error paths are handled, crash, hang
// or fail: each outcome at its occasion, the same report at any -j, the
// JSON document against the table, a stop that leaves nothing running, and
// the refusals of bad input. Also murn-run's counts file, which the sweep
// stands on. murn-sweep and murn-run run as the target runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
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
#include "sweep_support.hpp"

namespace murn::test {
namespace {

const std::vector<std::string> every_outcome = {
    "sweepmod:2 open_fails 1 handled exit 0 opening the store fails",
    "sweepmod:2 open_fails 2 handled exit 0 opening the store fails",
    "sweepmod:2 open_fails 3 handled exit 0 opening the store fails",
    "sweepmod:3 parse_fails 1 handled exit 0 parsing a record fails",
    "sweepmod:3 parse_fails 2 crashed SIGSEGV parsing a record fails",
    "sweepmod:3 parse_fails 3 handled exit 0 parsing a record fails",
    "sweepmod:4 flush_fails 1 hung SIGKILL flushing the store fails",
    "sweepmod:4 flush_fails 2 failed exit 3 flushing the store fails",
    "sweepmod:6 first_start 1 handled exit 0 the first start's set-up fails",
    "sweepmod:7 odd_text 1 handled exit 0 odd\\ttext \\\\ \"quoted\"",
};

TEST(Sweep, FindsEachOutcomeAtItsOccasion) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const ClientRun r = sweep.run({"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q", "--runs"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), every_outcome) << r.out;
    EXPECT_EQ(table_rows(r.out, " sites "), (std::vector<std::string>{
                                                "sweepmod:2 open_fails 1 3 3 3 0 0 0 0 opening the store fails",
                                                "sweepmod:3 parse_fails 1 3 3 2 0 1 0 0 parsing a record fails",
                                                "sweepmod:4 flush_fails 1 2 2 0 1 0 1 0 flushing the store fails",
                                                "sweepmod:6 first_start 1 1 1 1 0 0 0 0 the first start's set-up fails",
                                                "sweepmod:7 odd_text 1 1 1 1 0 0 0 0 odd\\ttext \\\\ \"quoted\"",
                                            }))
        << r.out;
    EXPECT_NE(r.out.find("\nsummary: 10 runs: 7 handled, 1 failed, 1 crashed, 1 hung, 0 not reached\n"),
              std::string::npos)
        << r.out;
    // Each in a fresh copy of the directory, as the run had it.
    char copied[PATH_MAX];
    ASSERT_NE(realpath(work.c_str(), copied), nullptr);
    const std::string in_copy = "(cd \"$(mktemp -d)\" && cp -a " + std::string(copied) + "/. . && ";
    const std::string signatures = section(r.out, "1 crash and 1 hang, each where the program was");
    EXPECT_NE(signatures.find("\n#1 crashed SIGSEGV at address 0x"), std::string::npos) << r.out;
    EXPECT_NE(signatures.find(", 1 run: sweepmod:3 parse_fails occasion 2\n"), std::string::npos) << r.out;
    EXPECT_NE(signatures.find("\n   " + in_copy + "murn-run --arm 'enable sweepmod 3 action=fail skip=1 repeat=1' -- /"),
              std::string::npos)
        << r.out;
    EXPECT_NE(signatures.find("\n#2 hung, 1 run: sweepmod:4 flush_fails occasion 1\n"), std::string::npos) << r.out;
    EXPECT_NE(signatures.find("\n   " + in_copy + "murn-run --arm 'enable sweepmod 4 action=fail skip=0 repeat=1' -- /"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(section(r.out, "to debug one"),
              "to debug one, give murn-run the tool before the program (also valgrind, 'rr record', 'strace -f'):\n"
              "    murn-run --under 'gdb --args' --arm LINE -- PROGRAM ARG...")
        << r.out;
    EXPECT_EQ(collapsed(section(r.out, "uncovered:")),
              collapsed("uncovered: declared, never reached in the baseline:\n sweepmod:5 never_taken a path no run "
                        "takes\n idle:2 unused a module nobody initialises (module never initialised)"))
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
    EXPECT_EQ(table_rows(r.out, " sites "), shown) << r.out;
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
    const ClientRun r = sweep.run({"--fip", "sweepmod:6", "--fip", "sweepmod:open_fails", "--no-times", "-q", "--runs"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), (std::vector<std::string>{
                                     "sweepmod:2 open_fails 1 handled exit 0 opening the store fails",
                                     "sweepmod:2 open_fails 2 handled exit 0 opening the store fails",
                                     "sweepmod:2 open_fails 3 handled exit 0 opening the store fails",
                                     "sweepmod:6 first_start 1 not reached exit 0 the first start's set-up fails",
                                 }))
        << r.out;
    EXPECT_EQ(section(r.out, "uncovered:"), "");
}

TEST(Sweep, SameReportAtAnyParallelism) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const std::vector<std::string> options = {"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q",
                                              "--runs"};
    std::vector<std::string> one = options;
    one.insert(one.end(), {"-j", "1"});
    std::vector<std::string> eight = options;
    eight.insert(eight.end(), {"-j", "8"});
    const ClientRun serial = sweep.run(one);
    const ClientRun parallel = sweep.run(eight);
    ASSERT_EQ(serial.exit_code, 1) << serial.out << serial.err;
    EXPECT_EQ(parallel.exit_code, 1) << parallel.err;
    // A fault's address is the process's own.
    const std::regex address("at address 0x[0-9a-f]+");
    EXPECT_EQ(std::regex_replace(serial.out, address, "at address"), std::regex_replace(parallel.out, address, "at address"));
    EXPECT_EQ(table_rows(serial.out), every_outcome);
}

// At most --max-occasions of a call site's occasions, spread evenly from a
// start that the seed moves below the gap, the site's first among them
// whatever the seed: ten occasions of one site, three runs, a gap of 3.
TEST(Sweep, SpreadsOccasionsBySeed) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    mkdir(work.c_str(), 0755);
    const auto occasions = [&](const std::string &seed) {
        const ClientRun r = sweep.run(
            {"--copy-dir", work, "--fip", "sweepmod:2", "--max-occasions", "3", "--seed", seed, "-q", "--runs"},
            {"opens:10"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string list;
        for (const std::string &row : table_rows(r.out)) {
            const std::size_t at = std::string("sweepmod:2 open_fails ").size();
            list += row.substr(at, row.find(' ', at) - at) + " ";
        }
        return list;
    };
    EXPECT_EQ(occasions("0"), "1 4 7 ");
    // splitmix64 of the seed, modulo the gap: 1 for seed 2, 2 for seed 1,
    // 0 for seed 3.
    EXPECT_EQ(occasions("2"), "1 5 8 ");
    EXPECT_EQ(occasions("1"), "1 6 9 ");
    EXPECT_EQ(occasions("1"), "1 6 9 ");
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
    const ClientRun r = sweep.run({"--copy-dir", work, "--timeout", run_timeout, "--no-times", "-q", "--runs", "--json",
                                   json, "--html", page, "-j", "3"});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string script = sweep.dir / "read.py";
    std::ofstream(script) << R"(import json, os, re, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
# the page carries the very document --json wrote
embedded = re.search(r'<script type="application/json" id="sweep-data">(.*?)</script>',
                     open(sys.argv[2], encoding="utf-8").read(), re.S)
assert embedded and json.loads(embedded.group(1)) == d
assert d["format"] == "murn-sweep" and d["version"] == 1, d["format"]
assert d["options"]["jobs"] == 3 and d["options"]["arming"] == "action=fail" and d["options"]["timeout_ms"] == 4000
assert d["options"]["copy_dir"] == os.path.realpath(sys.argv[3]) and d["options"]["keep_logs"] is None, d["options"]
assert d["notes"] == [] and d["command"][0].startswith("/") and d["baseline"]["log"] is None, d
assert d["baseline"]["exit_status"] == 0 and d["baseline"]["signal"] is None and d["baseline"]["output_bytes"] > 0
escaped = lambda t: t.replace("\\", "\\\\").replace("\t", "\\t")
for run in d["runs"]:
    status = run["signal"] if run["signal"] else "exit %d" % run["exit_status"]
    print("%s:%d %s %d %s %s %s" % (run["module"], run["id"], run["name"], run["occasion"], run["outcome"], status,
                                    escaped(run["description"])))
    assert run["arm"].startswith("enable %s %d " % (run["module"], run["id"])) and run["log"] is None, run
    assert ("murn-run --arm '%s' -- /" % run["arm"]) in run["reproduce"], run
    assert (run["fired"] is None) == (run["outcome"] in ("crashed", "hung")), run
    assert (run["signature"] is None) == (run["outcome"] not in ("crashed", "hung")), run
    assert run["site"] == 0, run
# each signature names its runs, which name it back
for s in d["signatures"]:
    assert all(d["runs"][r]["signature"] == s["id"] for r in s["runs"]), s
    assert s["repro"] == d["runs"][s["runs"][0]]["reproduce"], s
assert sorted(r for s in d["signatures"] for r in s["runs"]) == \
    [i for i, run in enumerate(d["runs"]) if run["signature"] is not None]
print(" ".join("%s=%d" % (k, v) for k, v in sorted(d["summary"].items())))
print(" ".join("%s:%d:%s" % (f["module"], f["id"], f["swept"]) for f in d["fips"]))
print(" ".join("%s:%d:%s" % (f["module"], f["id"], f["name"]) for f in d["uncovered"]))
print(" ".join("%s:%s:%s" % (s["outcome"], s["status"], s["frames"][0]["function"] or s["frames"][0]["object"])
               for s in d["signatures"]))
)";
    const std::string listing = sweep.dir / "listing.txt";
    ASSERT_EQ(std::system(("python3 " + script + " " + json + " " + page + " " + work + " > " + listing).c_str()), 0);
    std::vector<std::string> lines;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), every_outcome.size() + 4);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), table_rows(r.out));
    EXPECT_EQ(lines[10], "crashed=1 failed=1 handled=7 hung=1 not reached=0");
    EXPECT_EQ(lines[11], "sweepmod:2:[1, 2, 3] sweepmod:3:[1, 2, 3] sweepmod:4:[1, 2] sweepmod:6:[1] sweepmod:7:[1]");
    EXPECT_EQ(lines[12], "sweepmod:5:never_taken idle:2:unused");
    if (r.out.find("(frames unresolved: ") == std::string::npos) {
        EXPECT_EQ(lines[13], "crashed:SIGSEGV:write_where_forbidden hung:SIGKILL:wait_forever");
    }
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

// The process ids that sweep_client's detached processes noted in `dir`.
std::vector<std::string> noted_pids(const std::string &dir) {
    std::vector<std::string> pids;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            if (entry->d_name[0] != '.') {
                pids.emplace_back(entry->d_name);
            }
        }
        closedir(d);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::string> still_running(const std::vector<std::string> &pids) {
    std::vector<std::string> running_ones;
    for (const std::string &pid : pids) {
        if (still_running_after_a_while(pid)) {
            running_ones.push_back(pid);
        }
    }
    return running_ones;
}

// Each run of a program that detaches a process at start-up (a child in a
// session of its own, or a daemon's double fork): after the baseline's
// normal end, a run that hangs until the timeout and one that fails, and
// one run again, none of those processes is left, and each run's line says
// it left one.
class SweepOfDetaching : public ::testing::TestWithParam<std::string> {};

TEST_P(SweepOfDetaching, LeavesNoProcessBehind) {
    Sweep sweep;
    const std::string daemons = sweep.dir / "daemons";
    ASSERT_EQ(mkdir(daemons.c_str(), 0700), 0);
    sweep.client.env.push_back("SWEEP_DAEMONS=" + daemons);
    const std::string json = sweep.dir / "sweep.json";
    const ClientRun r = sweep.run(
        {"--fip", "sweepmod:4", "--timeout", run_timeout, "--no-times", "-q", "--runs", "--json", json},
        {"detach:" + GetParam()});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out), (std::vector<std::string>{
                                     "sweepmod:4 flush_fails 1 hung SIGKILL flushing the store fails (left 1 process behind, "
                                     "killed)",
                                     "sweepmod:4 flush_fails 2 failed exit 3 flushing the store fails (left 1 process behind, "
                                     "killed)",
                                 }))
        << r.out;
    EXPECT_NE(r.out.find("; 1 FIP reached at 1 call site, 2 runs; left 1 process behind, killed\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nleft behind: 2 processes by 2 runs, all killed\n"), std::string::npos) << r.out;
    std::vector<std::string> pids = noted_pids(daemons);
    EXPECT_EQ(pids.size(), 3u);
    EXPECT_EQ(still_running(pids), std::vector<std::string>{});
    // one run again (--rerun): the same
    std::vector<std::string> again = murn_run_option(sweep.dir);
    again.insert(again.end(), {"--rerun", json, "sweepmod:4:2"});
    const ClientRun rerun = run_client("murn-sweep", again, sweep.client);
    EXPECT_EQ(rerun.exit_code, 3) << rerun.err;
    EXPECT_NE(rerun.err.find("murn-sweep: the run left 1 process behind: killed\n"), std::string::npos) << rerun.err;
    pids = noted_pids(daemons);
    EXPECT_EQ(pids.size(), 4u);
    EXPECT_EQ(still_running(pids), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Detaching, SweepOfDetaching, ::testing::Values("session", "double"),
                         [](const ::testing::TestParamInfo<std::string> &p) { return p.param; });

// The sweep stopped while a run hangs with a detached process beside it:
// by SIGINT, SIGTERM, or SIGKILL, which murn-sweep cannot see (its runs'
// keepers see its end). Nothing of any run is left.
struct StopCase {
    const char *name;
    int signal;
    const char *detach;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class SweepStopped : public ::testing::TestWithParam<StopCase> {};

TEST_P(SweepStopped, LeavesNoProcessBehind) {
    const StopCase &c = GetParam();
    Sweep sweep;
    const std::string mark = sweep.dir / "mark";
    const std::string daemons = sweep.dir / "daemons";
    ASSERT_EQ(mkdir(daemons.c_str(), 0700), 0);
    std::vector<std::string> env = sweep.client.env;
    env.push_back("SWEEP_MARK=" + mark);
    env.push_back("SWEEP_DAEMONS=" + daemons);
    Background sweeping("murn-sweep",
                        sweep.args({"--fip", "sweepmod:4", "--timeout", "60000", "-j", "2", "-q"},
                                   {std::string("detach:") + c.detach}),
                        env);
    std::string pid_text;
    for (int i = 0; i < 3000 && pid_text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(mark) >> pid_text;
    }
    ASSERT_FALSE(pid_text.empty()) << sweeping.output();
    const int status = sweeping.stop(c.signal);
    if (c.signal != SIGKILL) {
        EXPECT_EQ(status, 128 + c.signal) << sweeping.output();
        EXPECT_NE(sweeping.output().find("murn-sweep: stopped by " + std::string(c.name).substr(0, 6)),
                  std::string::npos)
            << sweeping.output();
        EXPECT_TRUE(sweep.left_behind().empty());
    }
    std::vector<std::string> pids = noted_pids(daemons);
    EXPECT_GE(pids.size(), 2u);  // the baseline's, and the hanging run's at least
    pids.push_back(pid_text);
    EXPECT_EQ(still_running(pids), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, SweepStopped,
                         ::testing::Values(StopCase{"SIGINT_session", SIGINT, "session"},
                                           StopCase{"SIGTERM_double", SIGTERM, "double"},
                                           StopCase{"SIGKILL_double", SIGKILL, "double"}),
                         [](const ::testing::TestParamInfo<StopCase> &p) { return std::string(p.param.name); });

// Nothing of a sweep in /log (a private one here): every run's log is off.
// --keep-logs keeps those of the runs that failed, crashed or hung, or of
// all with the baseline's, each named in the report and the JSON document.
struct KeptLogsCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> named;  // the report's lines of logs kept, "WHAT: " before each path
};

void PrintTo(const KeptLogsCase &c, std::ostream *os) {
    *os << c.name;
}

class SweepLogs : public ::testing::TestWithParam<KeptLogsCase> {};

TEST_P(SweepLogs, NothingInLogUnlessKept) {
    const KeptLogsCase &c = GetParam();
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root for a private /log";
    }
    Sweep sweep;
    TempDir log;
    const std::string work = sweep.dir / "work";
    const std::string json = sweep.dir / "sweep.json";
    mkdir(work.c_str(), 0755);
    sweep.client.in_child_namespace = [&log] {
        return mount(log.path().c_str(), "/log", nullptr, MS_BIND, nullptr) == 0;
    };
    std::vector<std::string> options = {"--copy-dir", work, "--timeout", run_timeout, "-q", "--runs", "--json", json,
                                        "-j", "8"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ClientRun r = sweep.run(options);
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(table_rows(r.out).size(), every_outcome.size()) << r.out;
    std::vector<std::string> files;
    if (DIR *d = opendir(log.path().c_str())) {
        while (const dirent *entry = readdir(d)) {
            if (entry->d_name[0] != '.') {
                files.push_back(std::string("/log/") + entry->d_name);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> named;
    std::vector<std::string> paths;
    std::istringstream kept(section(r.out, "debug logs kept"));
    for (std::string line; std::getline(kept, line);) {
        if (const std::size_t at = line.find(": /log/"); at != std::string::npos) {
            named.push_back(collapsed(line.substr(0, at + 2)));
            paths.push_back(line.substr(at + 2));
            const std::optional<std::string> text = read_file(log / paths.back().substr(5));
            EXPECT_NE(text.value_or("").find("<murn_ctl> armed sweepmod FIP "), std::string::npos) << paths.back();
        }
    }
    EXPECT_EQ(named, c.named) << r.out;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(files, paths) << r.out;
    const std::optional<std::string> document = read_file(json);
    ASSERT_TRUE(document.has_value());
    for (const std::string &path : paths) {
        EXPECT_NE(document->find("\"log\": \"" + path + "\""), std::string::npos) << path;
    }
    EXPECT_TRUE(sweep.left_behind().empty());
}

const std::vector<std::string> every_run_kept = {
    "baseline:",
    "sweepmod:2 open_fails occasion 1, handled:",
    "sweepmod:2 open_fails occasion 2, handled:",
    "sweepmod:2 open_fails occasion 3, handled:",
    "sweepmod:3 parse_fails occasion 1, handled:",
    "sweepmod:3 parse_fails occasion 2, crashed:",
    "sweepmod:3 parse_fails occasion 3, handled:",
    "sweepmod:4 flush_fails occasion 1, hung:",
    "sweepmod:4 flush_fails occasion 2, failed:",
    "sweepmod:6 first_start occasion 1, handled:",
    "sweepmod:7 odd_text occasion 1, handled:",
};

INSTANTIATE_TEST_SUITE_P(
    Kept, SweepLogs,
    ::testing::Values(KeptLogsCase{"none", {}, {}},
                      KeptLogsCase{"failed",
                                   {"--keep-logs", "failed"},
                                   {"sweepmod:3 parse_fails occasion 2, crashed:", "sweepmod:4 flush_fails occasion 1, hung:",
                                    "sweepmod:4 flush_fails occasion 2, failed:"}},
                      KeptLogsCase{"all", {"--keep-logs=all"}, every_run_kept}),
    [](const ::testing::TestParamInfo<KeptLogsCase> &p) { return std::string(p.param.name); });

// Whether two executables are for the same machine: /bin/true is the
// host's, the suite's programs may be built for another target.
bool same_machine(const std::string &a, const std::string &b) {
    const auto header = [](const std::string &path) {
        std::string bytes(20, '\0');
        std::ifstream(path, std::ios::binary).read(bytes.data(), 20);
        return bytes.substr(4, 1) + bytes.substr(18, 2);
    };
    return header(a) == header(b);
}

struct NoFipCase {
    const char *name;
    std::string program;  // a client, or a path
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const NoFipCase &c, std::ostream *os) {
    *os << c.name;
}

class SweepOfNoFip : public ::testing::TestWithParam<NoFipCase> {};

// Exit 2, why, and what to do: no "0 runs" report.
TEST_P(SweepOfNoFip, RefusedWithTheReason) {
    const NoFipCase &c = GetParam();
    Sweep sweep;
    std::vector<std::string> args;
    if (c.program.starts_with("/")) {
        if (!same_machine(c.program, "/proc/self/exe") || !std::string(MURN_TEST_EMULATOR).empty()) {
            GTEST_SKIP() << c.program << " is not a program of the target";
        }
        args = murn_run_option(sweep.dir);
        args.insert(args.end(), {"-q", "--", c.program});
    } else {
        args = sweep.args({"-q"}, c.args, c.program);
    }
    const ClientRun r = run_client("murn-sweep", args, sweep.client);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(own_lines(r.err).find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(sweep.left_behind().empty());
}

const std::string declares_none = " declares no FIP: nothing to sweep. murn-sweep sweeps a murn client, a program (or "
                                  "a library it loads) that declares FIPs with FIP_DECLARE and links libmurn.so\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, SweepOfNoFip,
    ::testing::Values(
        NoFipCase{"bin_true", "/bin/true", {}, "murn-sweep: /bin/true" + declares_none},
        NoFipCase{"no_fip_declared", "sweep_no_fip", {}, declares_none},
        NoFipCase{"no_module_initialised", "run_client", {"exit:0"},
                  "initialised none of the modules that declare its FIPs (no fip_module_init): nothing to sweep. "
                  "Give it the arguments of a run that goes through its murn code"},
        NoFipCase{"no_fip_reached", "run_client", {"init:runmod"},
                  "reached none of its FIPs: nothing to sweep. Give it the arguments of a run that goes through them"}),
    [](const ::testing::TestParamInfo<NoFipCase> &p) { return std::string(p.param.name); });

// A baseline that exits 1 is said first in every report, and the runs are
// judged against it: the failed call that still exits 1 is handled.
TEST(Sweep, BaselineThatFailsIsStatedFirst) {
    Sweep sweep;
    const std::string json = sweep.dir / "sweep.json";
    const std::string page = sweep.dir / "sweep.html";
    const ClientRun r = run_client(
        "murn-sweep",
        sweep.args({"-q", "--no-times", "--runs", "--json", json, "--html", page}, {"init:runmod", "call", "exit:1"},
                   "run_client"),
        sweep.client);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string note = "the baseline (nothing armed) ended with exit 1, not exit 0: every run is judged against "
                             "it, so handled means exit 1 and a run that exits 0 counts as failed";
    std::istringstream lines(r.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(first.starts_with("murn-sweep of ")) << r.out;
    EXPECT_EQ(second, "note: " + note) << r.out;
    EXPECT_EQ(table_rows(r.out),
              std::vector<std::string>{"runmod:2 first_call 1 handled exit 1 the program's first call fails"});
    const std::string in_json = "\"version\": 1,\n  \"notes\": [\"" + note + "\"],\n";
    EXPECT_NE(read_file(json).value_or("").find(in_json), std::string::npos) << read_file(json).value_or("");
    EXPECT_NE(read_file(page).value_or("").find("\"notes\": [\"" + note + "\"]"), std::string::npos);
}

// A run of a JSON report again, by its number or its FIP and occasion:
// with its arming, in a fresh copy of --copy-dir (FIP 6 is reached only
// where ./state is missing), the copy removed after; under gdb's batch mode
// it shows the crashing frame. The reproduction the report prints for a run
// in a copy works as printed, in a shell.
TEST(Sweep, RerunInAFreshCopy) {
    Sweep sweep;
    const std::string work = sweep.dir / "work";
    const std::string json = sweep.dir / "sweep.json";
    mkdir(work.c_str(), 0755);
    const ClientRun swept =
        sweep.run({"--copy-dir", work, "--fip", "sweepmod:3", "--fip", "sweepmod:6", "-q", "--no-times", "--json", json});
    ASSERT_EQ(swept.exit_code, 1) << swept.out << swept.err;
    EXPECT_NE(swept.out.find("or run one of the JSON document again, in a fresh copy of the directory:\n"
                             "    murn-sweep --rerun " + json + " M:ID:OCCASION --under 'gdb --args'\n"),
              std::string::npos)
        << swept.out;
    std::vector<std::string> runner = murn_run_option(sweep.dir);
    const auto rerun = [&](const std::vector<std::string> &words) {
        std::vector<std::string> args = runner;
        args.insert(args.end(), {"--rerun", json});
        args.insert(args.end(), words.begin(), words.end());
        return run_client("murn-sweep", args, sweep.client);
    };
    const ClientRun first_start = rerun({"sweepmod:6:1"});
    EXPECT_EQ(first_start.exit_code, 0) << first_start.err;
    EXPECT_NE(first_start.out.find("set-up failed, starting without it\n"), std::string::npos) << first_start.out;
    EXPECT_TRUE(own_lines(first_start.err)
                    .starts_with("murn-sweep: run 4 of " + json + ", sweepmod:6 occasion 1, in a fresh copy at " +
                                 sweep.dir.path() + "/murn-sweep."))
        << first_start.err;
    const ClientRun crash = rerun({"2"});
    EXPECT_EQ(crash.exit_code, 128 + SIGSEGV) << crash.err;
    EXPECT_NE(access((work + "/state").c_str(), F_OK), 0) << "the rerun wrote in the directory itself";
    EXPECT_TRUE(sweep.left_behind().empty());

    for (const auto &[words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"5"}, "has no run 5 (a number from 1 to 4, or M:ID:OCCASION)"},
             {{"sweepmod:5:1"}, "has no run sweepmod:5:1"},
             {{"1", "2"}, "--rerun takes one run, not '2' too"},
             {{"1", "--fip", "sweepmod:3"}, "--fip does not go with --rerun"},
             {{}, "--rerun needs the run"}}) {
        const ClientRun refused = rerun(words);
        EXPECT_EQ(refused.exit_code, 2) << message;
        EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    }
    const ClientRun not_a_report = run_client("murn-sweep", {"--rerun", work, "1"}, sweep.client);
    EXPECT_EQ(not_a_report.exit_code, 2);

    if (!programs_run_natively()) {
        return;  // what follows runs murn-run and the program natively
    }
    if (installed("gdb") && programs_debug_natively()) {
        const ClientRun debugged = rerun({"sweepmod:3:2", "--under", "gdb -q -batch -ex run -ex bt --args"});
        EXPECT_NE(debugged.out.find("write_where_forbidden () at "), std::string::npos) << debugged.out << debugged.err;
    }
    if (installed("python3")) {
        const std::string script = sweep.dir / "reproduction.py";
        const std::string output = sweep.dir / "pasted.txt";
        std::ofstream(script) << "import json, sys\nprint(json.load(open(sys.argv[1]))['runs'][3]['reproduce'])\n";
        const std::string command = "PATH=" + std::string(MURN_TEST_BIN_DIR) + ":$PATH TMPDIR=" + sweep.dir.path() +
                                    " sh -c \"$(python3 " + script + " " + json + ")\" > " + output + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_file(output).value_or("");
        EXPECT_NE(read_file(output).value_or("").find("set-up failed, starting without it\n"), std::string::npos)
            << read_file(output).value_or("");
    }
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
        // ended by the signal that asks for its backtraces: it hung all the same
        BadInput{"baseline_hangs_before_the_handlers",
                 {"--baseline-timeout", "300"},
                 {"hang-undumpable"},
                 "did not end within 300 ms (--baseline-timeout): killed, nothing swept\n"},
        BadInput{"unknown_fip", {"--fip", "sweepmod:42"}, {}, "--fip sweepmod:42: the program declares no FIP 42"},
        BadInput{"unknown_module", {"--module", "radio"}, {}, "--module radio: the program declares no module radio\n"},
        BadInput{"unknown_fip_name", {"--fip", "sweepmod:opens_fail"}, {},
                 "--fip sweepmod:opens_fail: the program declares no FIP opens_fail in a module sweepmod\n"},
        BadInput{"malformed_fip", {"--fip", "sweepmod"}, {}, "--fip takes M:ID"},
        BadInput{"malformed_fip_name", {"--fip", "sweepmod:open-fails"}, {}, "--fip takes M:ID or M:NAME"},
        BadInput{"zero_occasions", {"--max-occasions", "0"}, {}, "--max-occasions takes 1 to 1000000, not '0'"},
        BadInput{"zero_jobs", {"-j", "0"}, {}, "-j takes 1 to 1024, not '0'"},
        BadInput{"timeout_word", {"--timeout", "soon"}, {}, "--timeout takes milliseconds, 1 to 86400000, not 'soon'"},
        BadInput{"action_option", {"--action", "errno bogus=1"}, {}, "--action takes an action and the options"},
        BadInput{"refused_action", {"--action", "nosuch"}, {}, "was refused: murn-run: --arm 1: error:"},
        BadInput{"copy_dir_missing", {"--copy-dir", "/nonexistent/dir"}, {}, "--copy-dir /nonexistent/dir is no directory"},
        BadInput{"unknown_option", {"--bogus"}, {}, "murn-sweep: unknown option '--bogus'\nusage: murn-sweep"},
        BadInput{"murn_run_missing", {"--murn-run", "/nonexistent/murn-run"}, {}, "cannot run murn-run at /nonexistent/murn-run"},
        BadInput{"keep_logs_word", {"--keep-logs", "some"}, {}, "--keep-logs takes failed or all, not 'some'\n"},
        BadInput{"under_without_rerun", {"--under", "gdb --args"}, {}, "--under goes with --rerun"},
        BadInput{"chosen_fip_never_reached",
                 {"--fip", "sweepmod:5"},
                 {},
                 "reached none of the FIPs --fip and --module chose: nothing to sweep. Choose others"},
        // the reports replace nothing but a regular file, checked before anything runs
        BadInput{"json_directory", {"--json", "/"}, {},
                 "murn-sweep: cannot write /: it is a directory, not a regular file\n"},
        BadInput{"html_device", {"--html", "/dev/null"}, {},
                 "murn-sweep: cannot write /dev/null: it is a character device, not a regular file\n"}),
    [](const ::testing::TestParamInfo<BadInput> &p) { return std::string(p.param.name); });

// A report whose path is a planted link: refused before anything runs, and
// the file the link leads to left as it was.
TEST(Sweep, ReportThroughALinkRefused) {
    Sweep sweep;
    const std::string victim = sweep.dir / "victim";
    const std::string json = sweep.dir / "sweep.json";
    std::ofstream(victim) << "not a report\n";
    ASSERT_EQ(symlink(victim.c_str(), json.c_str()), 0);
    const ClientRun r = sweep.run({"--json", json, "-q"});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(own_lines(r.err), "murn-sweep: cannot write " + json + ": it is a symbolic link, not a regular file\n");
    EXPECT_EQ(read_file(victim), "not a report\n");
    EXPECT_TRUE(sweep.left_behind().empty());
}

// A baseline in which murn-run found a start-up line that armed nothing (its
// exit status 125 after the program's 0) counts less than it should: the
// sweep stops with exit status 2 and quotes murn-run's lines. A stand-in
// murn-run says so.
TEST(Sweep, StopsWhenTheBaselineArmedLessThanAsked) {
    Sweep sweep;
    const std::string stand_in = sweep.dir / "murn-run";
    std::ofstream(stand_in) << "#!/bin/sh\n"
                               "printf '# exit 0\\n' > \"$2\"\n"  // murn-run --counts FILE ...
                               "echo 'murn-run: --arm 1: module kv was never initialised' >&2\n"
                               "exit 125\n";
    chmod(stand_in.c_str(), 0755);
    const ClientRun r = run_client("murn-sweep", {"--murn-run", stand_in, "-q", "--", "/bin/true"}, sweep.client);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(own_lines(r.err), "murn-sweep: the baseline run of /bin/true armed less than murn-run was told to: "
                                "nothing swept\n  murn-run: --arm 1: module kv was never initialised\n");
    EXPECT_TRUE(sweep.left_behind().empty());
}

// murn-run's counts, read the way the sweep reads them; the note of the
// program's log apart (its log removed).
struct CountsRun {
    ClientRun run;
    std::vector<std::string> lines;
    std::vector<std::string> logs;  // the paths "# log PATH" notes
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
    CountsRun r{run_client("murn-run", args, client), {}, {}};
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# log ")) {
            r.logs.push_back(line.substr(6));
            unlink(r.logs.back().c_str());
        } else {
            r.lines.push_back(line);
        }
    }
    return r;
}

TEST(RunCounts, EveryFipWithItsOccasions) {
    TempDir dir;
    const CountsRun r = counts_of(dir, {"--count-all"});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    // Each FIP with its name; no module's dummy record, which no injection point names.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "murn-run counts 2",
                           // the spare store's occasion is a hit the comparator turned away
                           "sweepmod\t2\topen_fails\tarmed\tfree\t4\t3\t0\topening the store fails",
                           "sweepmod\t3\tparse_fails\tarmed\tfree\t3\t3\t0\tparsing a record fails",
                           "sweepmod\t4\tflush_fails\tarmed\tfree\t2\t2\t0\tflushing the store fails",
                           "sweepmod\t5\tnever_taken\tarmed\tfree\t0\t0\t0\ta path no run takes",
                           "sweepmod\t6\tfirst_start\tarmed\tfree\t1\t1\t0\tthe first start's set-up fails",
                           "sweepmod\t7\todd_text\tarmed\tfree\t1\t1\t0\todd\\ttext \\\\ \"quoted\"",
                           "idle\t2\tunused\tuninitialised\tfree\t0\t0\t0\ta module nobody initialises",
                           "# exit 0",
                       }));
    ASSERT_EQ(r.logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(r.logs[0], std::regex("/log/libmurn\\.[0-9]+"))) << r.logs[0];
}

// With the log off there is no log to note.
TEST(RunCounts, NoLogNotedWithTheLogOff) {
    TempDir dir;
    const CountsRun r = counts_of(dir, {"--count-all", "--log", "off"});
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.lines.size(), 9u);
    EXPECT_TRUE(r.logs.empty());
}

// An arming of murn-run's own: its counters, and the FIP spent by repeat=1.
TEST(RunCounts, ArmedFipCountsItsFiring) {
    TempDir dir;
    const CountsRun r = counts_of(dir, {"--arm", "enable sweepmod flush_fails action=fail skip=1 repeat=1"});
    ASSERT_EQ(r.run.exit_code, 3) << r.run.err;
    ASSERT_EQ(r.lines.size(), 9u);
    EXPECT_EQ(r.lines[1], "sweepmod\t2\topen_fails\tdisarmed\tfree\t0\t0\t0\topening the store fails");
    EXPECT_EQ(r.lines[3], "sweepmod\t4\tflush_fails\tdisarmed\tfree\t2\t2\t1\tflushing the store fails");
    EXPECT_EQ(r.lines.back(), "# exit 3");
}

// A program a signal ends writes no counts: murn-run notes the signal alone.
// One that another thread ends through exit writes them all the same.
TEST(RunCounts, EndOfTheProgram) {
    TempDir dir;
    const CountsRun crashed = counts_of(dir, {"--count-all"}, {"crash"});
    EXPECT_EQ(crashed.run.exit_code, 128 + SIGSEGV) << crashed.run.err;
    EXPECT_EQ(crashed.lines, std::vector<std::string>{"# signal 11"});
    EXPECT_EQ(crashed.logs.size(), 1u) << "a program killed before its exit has its log noted all the same";
    const CountsRun ended = counts_of(dir, {"--count-all"}, {"thread-exit"});
    EXPECT_EQ(ended.run.exit_code, 4) << ended.run.err;
    ASSERT_EQ(ended.lines.size(), 9u);
    EXPECT_TRUE(ended.lines[1].starts_with("sweepmod\t2\topen_fails\tarmed\tfree\t")) << ended.lines[1];
    EXPECT_EQ(ended.lines.back(), "# exit 4");
}

TEST(RunCounts, CountAllNeedsAFile) {
    const ClientRun r = run_client("murn-run", {"--count-all", "--", "/bin/true"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with("murn-run: --count-all needs --counts FILE\n")) << r.err;
}

// --libc=LIST over a program that knows nothing of murn (libc_client, of
// tests/tools/murn-run/libc): each occasion of the listed functions failed
// in turn, its unchecked malloc crashes it (the report places the crash and
// gives the run again, --libc included), its handled failures do not.
TEST(Sweep, LibcFindsTheUnhandledPathWithNoWrapper) {
    Sweep sweep;
    const ClientRun r = run_client(
        "murn-sweep",
        sweep.args({"--libc=malloc,calloc,realloc,write", "-q", "--no-times", "--timeout", run_timeout},
                   {"alloc:malloc", "save:" + sweep.dir / "saved", "unchecked"}, "libc_client"),
        sweep.client);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(", 1 crashed, 0 hung"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("murn-run --libc=malloc,calloc,realloc,write --arm 'enable libc 2 action=fail skip="),
              std::string::npos)
        << r.out;
    // The crash is placed in the program, at the unchecked write through the
    // NULL (named by object and offset where murn-sweep resolves no lines).
    const std::string crash = "crashed SIGSEGV at address 0x0, 1 run: libc:2 malloc occasion 3\n     ";
    const std::size_t at = r.out.find(crash);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string place = r.out.substr(at + crash.size(), r.out.find('\n', at + crash.size()) - at - crash.size());
    EXPECT_TRUE(place.starts_with("unchecked (libc_client.c:") || place.starts_with("libc_client+")) << r.out;
    // write's one occasion, the save's, is a handled failure: its row's
    // sites, occasions, runs, handled, failed, crashed.
    std::istringstream table(r.out);
    std::vector<std::string> write_row;
    for (std::string line; std::getline(table, line);) {
        if (line.starts_with("libc:17 write ")) {
            std::istringstream words(line);
            write_row.assign(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
    }
    ASSERT_GE(write_row.size(), 8u) << r.out;
    EXPECT_EQ(std::vector<std::string>(write_row.begin() + 2, write_row.begin() + 8),
              (std::vector<std::string>{"1", "1", "1", "1", "0", "0"}))
        << r.out;
}

}  // namespace
}  // namespace murn::test
