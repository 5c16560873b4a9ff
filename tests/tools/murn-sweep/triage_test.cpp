// SPDX-License-Identifier: MIT
// Where each crash is: murn-sweep over site_fixture, whose one allocation
// helper is called from five places, reports each crash and the hang once,
// at the line the fixture marks, with one reproduction, after reaching
// every call site; its AddressSanitizer build adds the heap overflow that
// only the sanitizer sees. Also what the sweep stands on: murn-run's call
// sites and backtraces, and a sanitizer's runtime put first.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "sweep_support.hpp"

namespace murn::test {
namespace {

const std::string fixture_source = std::string(MURN_TEST_SOURCE_ROOT) + "/tests/tools/murn-sweep/site_fixture.c";

// The line of each "site: NAME" comment of the fixture.
std::map<std::string, int> marked_lines() {
    std::map<std::string, int> lines;
    std::ifstream in(fixture_source);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::size_t at = line.find("/* site: ");
        if (at != std::string::npos) {
            lines[line.substr(at + 9, line.find(' ', at + 9) - at - 9)] = number;
        }
    }
    return lines;
}

bool asan_fixture_built() {
    return access(client_path("site_fixture_asan").c_str(), X_OK) == 0;
}

bool unresolved(const std::string &out) {
    return out.find("(frames unresolved: ") != std::string::npos;
}

// The signature section's entries: the heading line ("crashed SIGSEGV at
// address 0x0, 1 run: alloc:2 occasion 1"), its first frame, and how many
// reproduction lines it has.
struct Entry {
    std::string heading;
    std::string frame;
    int reproductions = 0;
};

std::vector<Entry> signature_entries(const std::string &out) {
    std::vector<Entry> entries;
    std::istringstream in(out.substr(out.find(" each where the program was")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty() && !line.starts_with("(")) {
        if (line.starts_with("#")) {
            entries.push_back({line.substr(line.find(' ') + 1), "", 0});
        } else if (line.starts_with("     ") && !entries.empty() && entries.back().frame.empty()) {
            entries.back().frame = line.substr(5);
        } else if (line.starts_with("   murn-run ") && !entries.empty()) {
            ++entries.back().reproductions;
        }
    }
    return entries;
}

struct Build {
    const char *name;
    const char *program;
    // The first frame of each signature, in the order of their first run,
    // and the heading's start ("crashed SIGSEGV", "hung").
    std::vector<std::pair<std::string, std::string>> signatures;
};

void PrintTo(const Build &b, std::ostream *os) {
    *os << b.name;
}

class FixtureSweep : public ::testing::TestWithParam<Build> {};

// Default options: every call site reached (its first occasion runs), the
// crash after the 60th occasion found, each bug once with its line, the
// hung run's thread where it waits; the JSON document and the page carry
// the same signatures.
TEST_P(FixtureSweep, EachBugOnceWhereItIs) {
    const Build &build = GetParam();
    if (std::string(build.program) == "site_fixture_asan" && !asan_fixture_built()) {
        GTEST_SKIP() << "no AddressSanitizer build of the fixture";
    }
    Sweep sweep;
    const std::string json = sweep.dir / "sweep.json";
    const std::string page = sweep.dir / "sweep.html";
    const ClientRun r = run_client(
        "murn-sweep", sweep.args({"--timeout", run_timeout, "-q", "--json", json, "--html", page}, {}, build.program),
        sweep.client);
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("; 1 FIP reached at 5 call sites, 54 runs\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  alloc:2 no_memory ran 54 of 84 occasions, the first of each of its 5 call sites\n"),
              std::string::npos)
        << r.out;
    const std::map<std::string, int> lines = marked_lines();
    const std::vector<Entry> entries = signature_entries(r.out);
    ASSERT_EQ(entries.size(), build.signatures.size()) << r.out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &[function, heading] = build.signatures[i];
        EXPECT_TRUE(entries[i].heading.starts_with(heading)) << entries[i].heading;
        EXPECT_EQ(entries[i].reproductions, 1) << r.out;
        if (unresolved(r.out)) {
            // Where the unwinder cannot leave the signal's frame (qemu-ppc),
            // a hung thread is placed in the C library's call it waits in;
            // where the C library's memcpy has no unwind tables (armhf), the
            // crash in it is placed there, and the report says so.
            const bool in_the_c_library = entries[i].frame.starts_with("libc.so") &&
                                          (heading == "hung" || function == "copy_title") &&
                                          r.out.find("(no frame of the program's") != std::string::npos;
            EXPECT_TRUE(entries[i].frame.starts_with(build.program + std::string("+0x")) || heading == "hung" ||
                        in_the_c_library)
                << entries[i].frame << "\n"
                << r.out;
        } else {
            EXPECT_EQ(entries[i].frame, function + " (site_fixture.c:" + std::to_string(lines.at(function)) + ")")
                << r.out;
        }
    }
    // The 61st name and after: occasions 62 to 81 of the FIP.
    EXPECT_NE(r.out.find(", 12 runs: alloc:2 no_memory occasions 62, 64, 66, 67, 69, 70 (and 6 more)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n   murn-run --arm 'enable alloc 2 action=fail skip=0 repeat=1' -- "), std::string::npos)
        << r.out;

    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
        return;
    }
    const std::string script = sweep.dir / "read.py";
    std::ofstream(script) << R"(import json, re, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
embedded = re.search(r'<script type="application/json" id="sweep-data">(.*?)</script>',
                     open(sys.argv[2], encoding="utf-8").read(), re.S)
assert embedded and json.loads(embedded.group(1)) == d
fip = d["fips"][0]
print(len(fip["sites"]), [s["first"] for s in fip["sites"]], [s["occasions"] for s in fip["sites"]])
for s in d["signatures"]:
    f = s["frames"][0]
    print(s["id"], s["outcome"], f["function"], f["file"] and f["file"].split("/")[-1], f["line"], len(s["runs"]),
          s["repro"] == d["runs"][s["runs"][0]]["reproduce"])
)";
    const std::string listing = sweep.dir / "listing.txt";
    ASSERT_EQ(std::system(("python3 " + script + " " + json + " " + page + " > " + listing).c_str()), 0);
    std::ifstream in(listing);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "5 [1, 2, 82, 83, 84] [1, 80, 1, 1, 1]");
    for (std::size_t i = 0; i < build.signatures.size() && std::getline(in, line); ++i) {
        const std::string &function = build.signatures[i].first;
        if (!unresolved(r.out)) {
            EXPECT_TRUE(line.starts_with(std::to_string(i + 1) + " ")) << line;
            EXPECT_NE(line.find(" " + function + " site_fixture.c " + std::to_string(lines.at(function)) + " "),
                      std::string::npos)
                << line;
        }
        EXPECT_TRUE(line.ends_with(" True")) << line;
    }
    EXPECT_FALSE(std::getline(in, line)) << line;
}

const std::vector<std::pair<std::string, std::string>> plain_bugs = {
    {"parse_header", "crashed SIGSEGV"},
    {"read_names", "crashed SIGSEGV"},
    {"copy_title", "crashed SIGSEGV"},
    {"wait_for_pool", "hung"},
};
// What AddressSanitizer sees besides: the overflow on open_journal's error path.
const std::vector<std::pair<std::string, std::string>> asan_bugs = {
    {"parse_header", "crashed "},
    {"read_names", "crashed "},
    {"copy_title", "crashed "},
    {"report", "crashed AddressSanitizer: heap-buffer-overflow"},
    {"wait_for_pool", "hung"},
};

INSTANTIATE_TEST_SUITE_P(
    Builds, FixtureSweep,
#if defined(__SANITIZE_ADDRESS__)
    // The whole tree built with the sanitizer: the plain fixture has it too.
    ::testing::Values(Build{"plain", "site_fixture", asan_bugs}, Build{"asan", "site_fixture_asan", asan_bugs}),
#else
    ::testing::Values(Build{"plain", "site_fixture", plain_bugs}, Build{"asan", "site_fixture_asan", asan_bugs}),
#endif
    [](const ::testing::TestParamInfo<Build> &p) { return std::string(p.param.name); });

// Every site's first occasion runs before any site's later ones.
TEST(FixtureSweepOrder, FirstOccasionOfEverySiteFirst) {
    Sweep sweep;
    const ClientRun r = run_client(
        "murn-sweep", sweep.args({"--timeout", run_timeout, "-j", "1", "--max-occasions", "2"}, {}, "site_fixture"),
        sweep.client);
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    std::vector<std::string> started;
    std::istringstream in(own_lines(r.err));
    for (std::string line; std::getline(in, line);) {
        const std::string fip = ": alloc:2 no_memory occasion ";
        const std::size_t at = line.find(fip);
        if (at != std::string::npos) {
            started.push_back(line.substr(at + fip.size(), line.find(':', at + fip.size()) - at - fip.size()));
        }
    }
    // Sites of 1, 80, 1, 1 and 1 occasions: two of the 80 (2 and 42).
    EXPECT_EQ(started, (std::vector<std::string>{"1", "2", "82", "83", "84", "42"})) << r.err;
}

std::vector<std::string> file_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

ClientOptions in_dir(const TempDir &dir) {
    ClientOptions client;
    client.env = sweep_env({});
    client.in_child = [&dir] { return chdir(dir.path().c_str()) == 0; };
    return client;
}

std::vector<std::string> murn_run_args(std::vector<std::string> options, const std::string &program,
                                       const std::vector<std::string> &program_args = {}) {
    options.push_back("--");
    const std::vector<std::string> words = program_command(program, program_args);
    options.insert(options.end(), words.begin(), words.end());
    return options;
}

// The counts file names each occasion's site: five sites of the one FIP,
// 80 occasions of the second in a row, and the load map they mean
// something in.
TEST(RunCallSites, EachOccasionsSiteInOrder) {
    TempDir dir;
    const ClientRun r = run_client(
        "murn-run", murn_run_args({"--counts", "counts", "--count-all", "--site-depth", "2"}, "site_fixture"),
        in_dir(dir));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> sites;
    std::string occasions;
    bool mapped = false;
    for (const std::string &line : file_lines(dir / "counts")) {
        if (line.starts_with("# site ")) {
            sites.push_back(line);
        } else if (line.starts_with("# occasions ")) {
            occasions = line;
        } else if (line.starts_with("# map ") && line.ends_with("/site_fixture")) {
            mapped = true;
        }
    }
    ASSERT_EQ(sites.size(), 5u);
    for (std::size_t s = 0; s < sites.size(); ++s) {
        EXPECT_TRUE(std::regex_match(sites[s], std::regex("# site alloc\t2\t" + std::to_string(s) +
                                                          "\t0x[0-9a-f]+ 0x[0-9a-f]+")))
            << sites[s];
    }
    // Two frames: the helper's and its caller's, which tell the sites apart.
    EXPECT_NE(sites[0].substr(sites[0].find(' ', 16)), sites[1].substr(sites[1].find(' ', 16)));
    EXPECT_EQ(occasions, "# occasions alloc\t2\t0*1 1*80 2*1 3*1 4*1");
    EXPECT_TRUE(mapped);
}

TEST(RunCallSites, DepthOutOfRange) {
    for (const std::string depth : {"0", "33", "two"}) {
        const ClientRun r =
            run_client("murn-run", {"--counts", "/dev/null", "--site-depth", depth, "--", "/bin/true"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.err.starts_with("murn-run: --site-depth takes 1 to 32, not '" + depth + "'\n")) << r.err;
    }
    const ClientRun r = run_client("murn-run", {"--site-depth", "3", "--", "/bin/true"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with("murn-run: --site-depth needs --counts FILE\n")) << r.err;
}

// A crash keeps its status (killed by SIGSEGV) and leaves the crashing
// thread's record: the signal, the faulting address, frames, the map.
TEST(RunBacktraces, CrashRecordedSignalKept) {
    TempDir dir;
    const ClientRun r =
        run_client("murn-run", murn_run_args({"--backtraces", "traces"}, "sweep_client", {"crash"}), in_dir(dir));
    EXPECT_EQ(r.exit_code, 128 + SIGSEGV) << r.err;
    const std::vector<std::string> lines = file_lines(dir / "traces");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "murn-run backtraces 1");
    // murn-run notes the program as it starts it, maybe after the crash.
    const auto program = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return std::regex_match(l, std::regex("program [0-9]+"));
    });
    ASSERT_NE(program, lines.end());
    std::size_t crash = 0;
    while (crash < lines.size() && !lines[crash].starts_with("crash ")) {
        ++crash;
    }
    ASSERT_LT(crash + 2, lines.size());
    const std::string pid = program->substr(8);
    // SEGV_ACCERR at the page the program may not touch (an emulator may say SEGV_MAPERR).
    EXPECT_TRUE(std::regex_match(lines[crash], std::regex("crash " + pid + " [0-9]+ 11 [12] 0x[0-9a-f]+"))) << lines[crash];
    EXPECT_TRUE(lines[crash + 1].starts_with("frame 0x")) << lines[crash + 1];
    EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(crash), lines.end(), "end"), lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string &l) { return l.starts_with("map ") && l.ends_with("/sweep_client"); }),
              lines.end());
}

// Built with a dynamically linked AddressSanitizer, the program starts
// under murn-run (its runtime first) and its FIPs are armed; murn-run
// claims nothing of modules never initialised.
TEST(RunSanitizerRuntime, ProgramRunsArmed) {
    if (!asan_fixture_built()) {
        GTEST_SKIP() << "no AddressSanitizer build of the fixture";
    }
    TempDir dir;
    const ClientRun plain = run_client("murn-run", murn_run_args({}, "site_fixture_asan"), in_dir(dir));
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(plain.out.ends_with("a titledone\n")) << plain.out;
    EXPECT_EQ(plain.err.find("does not come first"), std::string::npos) << plain.err;
    const ClientRun armed = run_client(
        "murn-run", murn_run_args({"--arm", "enable alloc 2 action=fail skip=82 repeat=1"}, "site_fixture_asan"),
        in_dir(dir));
    EXPECT_NE(armed.exit_code, 0);
    EXPECT_NE(armed.err.find("ERROR: AddressSanitizer: heap-buffer-overflow"), std::string::npos) << armed.err;
    EXPECT_EQ(armed.err.find("never initialised"), std::string::npos) << armed.err;
}

}  // namespace
}  // namespace murn::test
