// SPDX-License-Identifier: MIT
// The user guide and murnctl(1) against what runs. The guide's C and C++
// blocks are made of the marked regions of the example client in
// docs/examples/, which is built and run like every client; the murnctl lines
// of the guide and of the man page's EXAMPLES are run against that client
// while it serves its control socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/isolation.hpp"
#include "support/under_murn_run.hpp"

#ifndef MURN_TEST_EMULATOR
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {
namespace {

std::string source_text(const std::string &relative) {
    const std::optional<std::string> text = read_file(std::string(MURN_TEST_SOURCE_ROOT) + "/" + relative);
    EXPECT_TRUE(text.has_value()) << relative;
    return text.value_or("");
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(const std::string &line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
}

bool blank(const std::string &line) {
    return trimmed(line).empty();
}

// A marked region of an example source: its lines, less the indentation they
// share, each ending in "\n".
struct Region {
    std::string where;  // file and name, for messages
    std::string text;
    bool shown = false;
};

std::string dedented(const std::vector<std::string> &lines) {
    std::size_t indent = std::string::npos;
    for (const std::string &line : lines) {
        if (!blank(line)) {
            indent = std::min(indent, line.find_first_not_of(' '));
        }
    }
    std::string text;
    for (const std::string &line : lines) {
        text += (blank(line) ? "" : line.substr(indent)) + "\n";
    }
    return text;
}

// Regions open at a line "/* guide: NAME */" or "// guide: NAME" and close at
// "/* guide end */" or "// guide end".
void add_regions(const std::string &file, std::vector<Region> &regions) {
    std::vector<std::string> body;
    std::string name;
    bool open = false;
    for (const std::string &line : lines_of(source_text(file))) {
        const std::string t = trimmed(line);
        if (t.starts_with("/* guide: ") || t.starts_with("// guide: ")) {
            EXPECT_FALSE(open) << file << ": region '" << t << "' opens inside '" << name << "'";
            name = t.substr(10, t.starts_with("/*") ? t.size() - 13 : std::string::npos);
            body.clear();
            open = true;
        } else if (t == "/* guide end */" || t == "// guide end") {
            EXPECT_TRUE(open) << file << ": a region ends that never opened";
            regions.push_back({file + ", region '" + name + "'", dedented(body)});
            open = false;
        } else if (open) {
            body.push_back(line);
        }
    }
    EXPECT_FALSE(open) << file << ": region '" << name << "' never ends";
}

// A fenced code block of a Markdown text.
struct Block {
    std::string language;
    int line = 0;  // of the opening fence
    std::vector<std::string> lines;
};

std::vector<Block> code_blocks(const std::string &markdown) {
    std::vector<Block> blocks;
    bool inside = false;
    int number = 0;
    for (const std::string &line : lines_of(markdown)) {
        ++number;
        if (!line.starts_with("```")) {
            if (inside) {
                blocks.back().lines.push_back(line);
            }
        } else if (inside) {
            inside = false;
        } else {
            blocks.push_back({line.substr(3), number, {}});
            inside = true;
        }
    }
    return blocks;
}

std::vector<Region> example_regions() {
    std::vector<Region> regions;
    add_regions("docs/examples/short_client.c", regions);
    add_regions("docs/examples/guide_client.c", regions);
    add_regions("docs/examples/guide_layer.cpp", regions);
    return regions;
}

// Each C and C++ block of a document is made of the example clients' marked
// regions and nothing else (blank lines between regions aside); the regions
// shown are marked so.
void check_code_blocks(const std::string &document, std::vector<Region> &regions) {
    for (const Block &block : code_blocks(source_text(document))) {
        if (block.language != "c" && block.language != "cpp") {
            continue;
        }
        std::string rest;
        for (const std::string &line : block.lines) {
            rest += line + "\n";
        }
        std::size_t at = 0;
        while (at < rest.size()) {
            if (rest[at] == '\n') {
                ++at;
                continue;
            }
            Region *match = nullptr;
            for (Region &region : regions) {
                if (rest.compare(at, region.text.size(), region.text) == 0 &&
                    (match == nullptr || region.text.size() > match->text.size())) {
                    match = &region;
                }
            }
            if (match == nullptr) {
                const auto line = block.line + 1 + std::count(rest.begin(), rest.begin() + static_cast<long>(at), '\n');
                ADD_FAILURE() << document << ":" << line << ": no marked region of docs/examples/ starts here:\n"
                              << rest.substr(at, rest.find('\n', at) - at);
                break;
            }
            match->shown = true;
            at += match->text.size();
        }
    }
}

// The guide shows every region; the README's code is the guide's too.
TEST(UserGuide, CodeBlocksAreTheExampleClientsRegions) {
    std::vector<Region> regions = example_regions();
    ASSERT_FALSE(regions.empty());
    check_code_blocks("README.md", regions);
    for (Region &region : regions) {
        region.shown = false;
    }
    check_code_blocks("docs/user-guide.md", regions);
    for (const Region &region : regions) {
        EXPECT_TRUE(region.shown) << region.where << " is not a code block of docs/user-guide.md as it stands:\n"
                                  << region.text;
    }
}

// What the guide says the snippets do: a free and a fixed action, the
// comparator choosing by the user data, the countdown, the C++ layer.
TEST(UserGuide, ExampleClientRunsAsTheGuideSays) {
    const ClientRun run = run_client("guide_client", {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "nothing armed: 1=21 2=22 3=23 4=24\n"
              "read_fails for sensor 3, once: 1=21 2=22 3=EIO 4=24\n"
              "read_fails armed=0, its blob kept until the next arming\n"
              "value_corrupt armed with action 1: action 2\n"
              "value_corrupt, once: 1=-273 2=22 3=23 4=24\n"
              "  sensor 2 under test: EIO\n"
              "C++ report: Total number of Actions for sensor: 2\n"
              "after the scope: read_fails armed=0, blobs live=0\n");
    EXPECT_EQ(run.err, "");
}

// A command line of a console block, split as the shell splits it: blanks
// between words, single quotes around a word that holds blanks.
std::vector<std::string> shell_words(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) {
                words.push_back(word);
            }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    return words;
}

// The short path's console block, as the guide and the README show it: each
// "$ " line run (./kv is short_client, murn-run this build's), its output
// (standard output, then error) the lines that follow it, and "$ echo $?"
// the status of the command before.
TEST(ShortPath, RunsAsShown) {
    for (const std::string document : {"docs/user-guide.md", "README.md"}) {
        SCOPED_TRACE(document);
        const std::vector<Block> blocks = code_blocks(source_text(document));
        const auto shown = std::find_if(blocks.begin(), blocks.end(), [](const Block &b) {
            return b.language == "console" && !b.lines.empty() && b.lines.front().starts_with("$ ./kv ");
        });
        ASSERT_NE(shown, blocks.end()) << "no console block that starts with ./kv";
        std::vector<std::pair<std::vector<std::string>, std::string>> steps;  // command, what it prints
        for (const std::string &line : shown->lines) {
            if (line.starts_with("$ ")) {
                steps.push_back({shell_words(line.substr(2)), ""});
            } else if (!steps.empty()) {
                steps.back().second += line + "\n";
            }
        }
        ASSERT_GE(steps.size(), 3u);
        int status = -1;
        for (const auto &[words, printed] : steps) {
            SCOPED_TRACE(words.front());
            if (words == std::vector<std::string>{"echo", "$?"}) {
                EXPECT_EQ(std::to_string(status) + "\n", printed);
                continue;
            }
            const auto kv = std::find(words.begin(), words.end(), "./kv");
            ASSERT_NE(kv, words.end());
            const std::vector<std::string> kv_args(kv + 1, words.end());
            ClientOptions options;
            if (running_as_root()) {
                options.in_child_namespace = mount_private_log;  // the program's log goes with it
            }
            ClientRun run;
            if (words.front() == "murn-run") {
                std::vector<std::string> args(words.begin() + 1, kv);
                const std::vector<std::string> program = program_command("short_client", kv_args);
                args.insert(args.end(), program.begin(), program.end());
                options.env = run_env({});
                run = run_client("murn-run", args, options);
            } else {
                run = run_client("short_client", kv_args, options);
            }
            EXPECT_EQ(run.out + own_lines(run.err), printed);
            status = run.exit_code;
        }
    }
}

// The README's commands of the built tree, typed at the top of a fresh clone
// after scripts/demo.sh (build/release stands for this build): each runs and
// prints the lines the README shows under it ("..." for lines left out), in
// that order.
TEST(Readme, BuildTreeCommandsRunAsTyped) {
    if (!std::string(MURN_TEST_EMULATOR).empty()) {
        GTEST_SKIP() << "this build's programs run under an emulator";
    }
    if (access(client_path("murn_demo").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the demo is not built";
    }
    const std::string typed_root = "build/release/";
    int commands = 0;
    for (const Block &block : code_blocks(source_text("README.md"))) {
        for (std::size_t i = 0; block.language == "console" && i < block.lines.size(); ++i) {
            if (!block.lines[i].starts_with("$ " + typed_root)) {
                continue;
            }
            std::string command = block.lines[i].substr(2);
            for (std::size_t at = 0; (at = command.find(typed_root, at)) != std::string::npos;) {
                command.replace(at, typed_root.size(), std::string(MURN_TEST_BUILD_ROOT) + "/");
            }
            SCOPED_TRACE(command);
            TempDir scratch;
            ClientOptions options;
            options.image_dir = "/bin";
            options.env = {"TMPDIR=" + scratch.path()};
            options.in_child = [] { return chdir(MURN_TEST_SOURCE_ROOT) == 0; };
            if (running_as_root()) {
                options.in_child_namespace = mount_private_log;  // the programs' logs go with it
            }
            const ClientRun run = run_client("sh", {"-c", command}, options);
            ++commands;
            EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
            std::size_t at = 0;
            for (std::size_t k = i + 1; k < block.lines.size() && !block.lines[k].starts_with("$ "); ++k) {
                if (block.lines[k] != "...") {
                    at = run.out.find(block.lines[k] + "\n", at);
                    EXPECT_NE(at, std::string::npos) << "not shown, or out of order: " << block.lines[k] << "\nin:\n"
                                                     << run.out;
                    at = at == std::string::npos ? 0 : at + block.lines[k].size();
                }
            }
        }
    }
    EXPECT_EQ(commands, 2) << "the README runs the demo under murn-run and murn-sweep";
}

// The murnctl command lines of a text, "murnctl" first; for the man page, with
// roff's \- read as -.
std::vector<std::string> murnctl_lines(const std::vector<std::string> &lines, bool roff) {
    std::vector<std::string> commands;
    for (std::string line : lines) {
        if (roff) {
            std::string plain;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const bool escaped_minus = line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-';
                plain += escaped_minus ? '-' : line[i];
                i += escaped_minus ? 1 : 0;
            }
            line = plain;
            EXPECT_EQ(line.find('\\'), std::string::npos) << "a roff escape the test does not read: " << line;
        }
        if (const std::size_t comment = line.find(" #"); comment != std::string::npos) {
            line.erase(comment);
        }
        if (line.starts_with("murnctl ")) {
            commands.push_back(trimmed(line));
        }
    }
    return commands;
}

std::vector<std::string> man_page_examples() {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string &line : lines_of(source_text("docs/murnctl.1"))) {
        if (line.starts_with(".SH")) {
            inside = line == ".SH EXAMPLES";
        } else if (inside) {
            section.push_back(line);
        }
    }
    return murnctl_lines(section, true);
}

std::vector<std::string> guide_examples() {
    std::vector<std::string> commands;
    for (const Block &block : code_blocks(source_text("docs/user-guide.md"))) {
        if (block.language == "sh") {
            for (const std::string &command : murnctl_lines(block.lines, false)) {
                commands.push_back(command);
            }
        }
    }
    return commands;
}

// The documents' example process 4242 and its runtime directory
// /run/user/1000 stand for the served example client and the test's own.
TEST(Murnctl, ExamplesOfTheManPageAndTheGuideAreAccepted) {
    const std::vector<std::string> man = man_page_examples();
    const std::vector<std::string> guide = guide_examples();
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(guide.empty());

    TempDir runtime;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    Background client("guide_client", {"serve"}, env);
    const std::string pid = std::to_string(client.pid());
    const std::string socket = runtime.path() + "/murn/" + pid + "/ctl.sock";
    ASSERT_TRUE(client.wait_for("serving: process " + pid + ", control socket " + socket + "\n"))
        << client.output();

    std::vector<std::string> commands = man;
    commands.insert(commands.end(), guide.begin(), guide.end());
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(command.find_first_of("'\"$`"), std::string::npos) << "quoting the test does not read";
        std::istringstream in(command);
        std::vector<std::string> args;
        for (std::string word; in >> word;) {
            if (word == "4242") {
                word = pid;
            } else if (word.starts_with("/run/user/1000/")) {
                word = runtime.path() + word.substr(14);
                const std::size_t at = word.find("/4242/");
                if (at != std::string::npos) {
                    word.replace(at + 1, 4, pid);
                }
            }
            args.push_back(word);
        }
        args.erase(args.begin());  // "murnctl"
        ClientOptions options;
        options.env = env;
        const ClientRun run = run_client("murnctl", args, options);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty());
    }
    EXPECT_EQ(client.stop(), 0) << client.output();
}

}  // namespace
}  // namespace murn::test
