// SPDX-License-Identifier: MIT
// Files of start-up lines (--conf FILE, MURN_CONF=FILE): regular files of at
// most 1 MiB, anything else refused before the program starts, and every
// line of them reaches the program however many there are.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "tools/murn-run/murn_run_cases.hpp"

namespace murn::test {
namespace {

constexpr std::size_t most_bytes = 1 << 20;
const std::string arming = "enable runmod 2 action=2\n";

// `size` bytes: comment lines, then the arming.
std::string padded_to(std::size_t size) {
    const std::string line = "# " + std::string(77, '-') + "\n";
    std::string text;
    while (text.size() + line.size() + arming.size() <= size) {
        text += line;
    }
    if (const std::size_t rest = size - text.size() - arming.size(); rest > 0) {
        text += std::string(rest - 1, '#') + "\n";
    }
    return text + arming;
}

struct StartFile {
    const char *name;
    // The file's path, made among the case's files.
    std::function<std::string(Files &files)> make;
    bool by_variable;  // MURN_CONF=FILE instead of --conf FILE
    std::string reason;
};

void PrintTo(const StartFile &c, std::ostream *os) {
    *os << c.name;
}

class StartFileRefused : public testing::TestWithParam<StartFile> {};

TEST_P(StartFileRefused, BeforeTheStart) {
    const StartFile &c = GetParam();
    Files files;
    const std::string path = c.make(files);
    ASSERT_FALSE(path.empty());
    const RunResult r = c.by_variable ? murn_run({}, {"pid", "init:runmod"}, {"MURN_CONF=" + path})
                                      : murn_run({"--conf", path}, {"pid", "init:runmod"});
    EXPECT_EQ(r.run.exit_code, 2) << r.run.err;
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.err, "murn-run: cannot read " + path + ": " + c.reason + "\n");
}

const StartFile start_files[] = {
    // as the endless /dev/zero would be
    {"device", [](Files &) { return std::string("/dev/null"); }, true,
     "it is a character device, not a regular file"},
    {"directory", [](Files &files) { return files.dir().path(); }, false, "it is a directory, not a regular file"},
    {"fifo", [](Files &files) {
         const std::string path = files.dir() / "lines";
         return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
     }, true, "it is a FIFO, not a regular file"},
    {"one_byte_too_many", [](Files &files) { return files.write("start.conf", padded_to(most_bytes + 1)); }, false,
     "it holds more than 1048576 bytes, the most a file of start-up lines may hold"},
};

INSTANTIATE_TEST_SUITE_P(Files, StartFileRefused, testing::ValuesIn(start_files),
                         [](const testing::TestParamInfo<StartFile> &p) { return std::string(p.param.name); });

TEST(StartFiles, FileOfTheMostBytesTaken) {
    Files files;
    const std::string conf = files.write("start.conf", padded_to(most_bytes));
    ASSERT_EQ(read_file(conf).value_or("").size(), most_bytes);
    const RunResult r = murn_run({"--conf", conf}, {"pid", "init:runmod", "call"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_pid(r.run.out), "init runmod: 0\ncall: fault\n");
}

// More lines than the environment could carry to the program: each runs,
// in order, and a refusal at the module names its line by number.
TEST(StartFiles, EveryLineReachesTheProgram) {
    constexpr int lines = 5001;
    std::string text;
    for (int i = 1; i < lines - 1; ++i) {
        text += "enable runmod 3 action=2\n";
    }
    text += arming + "enable runmod 9 action=2\n";
    Files files;
    const std::string conf = files.write("start.conf", text);
    const RunResult r = murn_run({"--conf", conf}, {"pid", "init:runmod", "call"});
    const std::string place = "murn-run: " + conf + ":" + std::to_string(lines);
    EXPECT_EQ(r.run.exit_code, 125) << r.run.err;
    EXPECT_EQ(r.err, place + ": error: FIP id 9 out of range 1..3 of module runmod\n" + place +
                         ": refused when module runmod was initialised: error: FIP id 9 out of range 1..3 of module "
                         "runmod\nmurn-run: the program exited 0, but 1 start-up line armed nothing: exit status 125 "
                         "(--lenient: the program's own)\n");
    EXPECT_EQ(without_pid(r.run.out), "init runmod: 0\ncall: fault\n");
}

}  // namespace
}  // namespace murn::test
