// SPDX-License-Identifier: MIT
// murn-run --counts FILE in a directory others may write to: no planted
// link is written through, and only nothing or a regular file at FILE is
// replaced, checked before the program starts and again when the file is
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "tools/murn-run/murn_run_cases.hpp"

namespace murn::test {
namespace {

const std::string precious = "not the counts\n";

mode_t type_at(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// A link planted where the counts' temporary file used to go is left alone,
// and so is the file it leads to; the counts arrive whole, and no
// temporary file stays behind.
TEST(CountsFile, PlantedPartialLinkNotFollowed) {
    Files files;
    const std::string victim = files.write("victim", precious);
    const std::string counts = files.dir() / "counts";
    ASSERT_EQ(symlink(victim.c_str(), (counts + ".part").c_str()), 0);
    const RunResult r = murn_run({"--counts", counts}, {"pid", "init:runmod"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(victim), precious);
    EXPECT_EQ(type_at(counts + ".part"), S_IFLNK);
    const std::string text = read_file(counts).value_or("(no regular file)");
    EXPECT_TRUE(text.starts_with("murn-run counts 2\nrunmod\t2\tfirst_call\tdisarmed\t")) << text;
    EXPECT_TRUE(text.ends_with("\n# exit 0\n")) << text;
    EXPECT_EQ(names_in(files.dir().path()), (std::set<std::string>{"counts", "counts.part", "victim"}));
}

// What stands at FILE that the counts may not replace, refused before the
// program starts: murn-run exits 2 with the reason and leaves it as it is.
struct Planted {
    const char *name;
    mode_t type;
    std::function<bool(const std::string &path, const std::string &victim)> make;
    const char *kind;
    bool by_variable = false;  // MURN_COUNTS=FILE instead of --counts FILE
    bool root_only = false;
};

void PrintTo(const Planted &c, std::ostream *os) {
    *os << c.name;
}

class CountsTarget : public testing::TestWithParam<Planted> {};

TEST_P(CountsTarget, RefusedBeforeTheStart) {
    const Planted &c = GetParam();
    if (c.root_only && !running_as_root()) {
        GTEST_SKIP() << "only root makes a device node";
    }
    Files files;
    const std::string victim = files.write("victim", precious);
    const std::string counts = files.dir() / "counts";
    ASSERT_TRUE(c.make(counts, victim));
    const RunResult r = c.by_variable ? murn_run({}, {"pid", "init:runmod"}, {"MURN_COUNTS=" + counts})
                                      : murn_run({"--counts", counts}, {"pid", "init:runmod"});
    EXPECT_EQ(r.run.exit_code, 2) << r.run.err;
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.err, "murn-run: cannot write " + counts + ": it is " + c.kind + ", not a regular file\n");
    EXPECT_EQ(type_at(counts), c.type);
    EXPECT_EQ(read_file(victim), precious);
    EXPECT_EQ(names_in(files.dir().path()), (std::set<std::string>{"counts", "victim"}));
}

const Planted planted[] = {
    {"symbolic_link", S_IFLNK, [](const std::string &path, const std::string &victim) {
         return symlink(victim.c_str(), path.c_str()) == 0;
     }, "a symbolic link"},
    {"directory", S_IFDIR, [](const std::string &path, const std::string &) {
         return mkdir(path.c_str(), 0700) == 0;
     }, "a directory"},
    {"fifo_by_variable", S_IFIFO, [](const std::string &path, const std::string &) {
         return mkfifo(path.c_str(), 0600) == 0;
     }, "a FIFO", true},
    // the node of /dev/null, so that nothing comes of writing it
    {"character_device", S_IFCHR, [](const std::string &path, const std::string &) {
         return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     }, "a character device", false, true},
};

INSTANTIATE_TEST_SUITE_P(Planted, CountsTarget, testing::ValuesIn(planted),
                         [](const testing::TestParamInfo<Planted> &p) { return std::string(p.param.name); });

// What appears at FILE while the program runs is neither replaced nor
// written through: a symbolic link stays, and the program's writer and
// murn-run's end line both say so; another name of a file murn-run did not
// write (the program wrote no counts: a signal ended it) gets no end line.
struct PlantedLater {
    const char *name;
    std::function<bool(const std::string &path, const std::string &victim)> make;
    std::string last_step;
    int status;
    mode_t type;
    std::vector<std::string> reasons;  // the errors, each after "murn-run: cannot write FILE: "
};

void PrintTo(const PlantedLater &c, std::ostream *os) {
    *os << c.name;
}

class CountsTargetDuringTheRun : public testing::TestWithParam<PlantedLater> {};

TEST_P(CountsTargetDuringTheRun, LeftAlone) {
    const PlantedLater &c = GetParam();
    Files files;
    const std::string victim = files.write("victim", precious);
    const std::string counts = files.dir() / "counts";
    const std::string go = files.dir() / "go";
    Background run("murn-run",
                   murn_run_args({"--counts", counts}, {"pid", "init:runmod", "waitfile:" + go, c.last_step}),
                   run_env({}));
    // Made however the case goes, so that the program never waits on.
    const struct Go {
        std::string path;
        ~Go() { std::ofstream(path) << ""; }
    } release{go};
    const auto at = run.wait_for("pid ");
    ASSERT_TRUE(at && run.wait_for("init runmod: 0\n")) << run.output();
    const std::string pid = run.output().substr(*at, run.output().find('\n', *at) - *at);
    // in place of what is there: the program's note of its log
    ASSERT_TRUE(c.make(counts, victim));
    std::ofstream(go) << "";
    EXPECT_EQ(run.stop(0), c.status) << run.output();
    unlink(log_path(static_cast<pid_t>(std::stoi(pid))).c_str());
    for (const std::string &reason : c.reasons) {
        EXPECT_NE(run.output().find("murn-run: cannot write " + counts + ": " + reason + "\n"), std::string::npos)
            << reason << " in:\n" << run.output();
    }
    EXPECT_EQ(type_at(counts), c.type);
    EXPECT_EQ(read_file(victim), precious);
    EXPECT_EQ(names_in(files.dir().path()), (std::set<std::string>{"counts", "go", "victim"}));
}

const PlantedLater planted_later[] = {
    {"symbolic_link", [](const std::string &path, const std::string &victim) {
         return unlink(path.c_str()) == 0 && symlink(victim.c_str(), path.c_str()) == 0;
     }, "exit:0", 0, S_IFLNK,
     {"it is a symbolic link now, not a regular file", "it is a symbolic link, not a regular file"}},
    {"hard_link", [](const std::string &path, const std::string &victim) {
         return unlink(path.c_str()) == 0 && link(victim.c_str(), path.c_str()) == 0;
     }, "raise:9", 128 + 9, S_IFREG, {"it has another name or another owner, so it may be another file"}},
};

INSTANTIATE_TEST_SUITE_P(Planted, CountsTargetDuringTheRun, testing::ValuesIn(planted_later),
                         [](const testing::TestParamInfo<PlantedLater> &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace murn::test
