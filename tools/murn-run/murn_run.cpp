// SPDX-License-Identifier: MIT
// murn-run: runs an unmodified, dynamically linked client with
// libmurn_run.so preloaded, which gives its modules the console's built-in
// triggers and actions, arms FIPs as their modules are initialised, and
// serves the control socket from start-up. The options and the environment
// are read here, the lines checked before the program starts.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "launch.hpp"
#include "line_sources.hpp"
#include "preload_entry.hpp"
#include "program_check.hpp"
#include "tools/common/libc_list.hpp"
#include "tools/common/option_words.hpp"
#include "tools/common/output_file.hpp"
#include "tools/common/tool_directory.hpp"
#include "under.hpp"

#ifndef MURN_RUN_VERSION
#error "MURN_RUN_VERSION must give murn's version"
#endif
#ifndef MURN_RUN_PRELOAD_RELATIVE
#error "MURN_RUN_PRELOAD_RELATIVE must give the installed library's path from the tool's directory"
#endif

namespace murn::run {
namespace {

// Returned for a bad option or start-up line, and also for a refused output file or a library that
// cannot be found or used. These checks come before run::launch, so the program has not been
// started when murn-run ends with this status.
constexpr int usage_status = 2;
constexpr const char preload_name[] = "libmurn_run.so";
constexpr const char libc_preload_name[] = "libmurn_libc.so";

// Printed on stdout for --help and, after the message, on stderr by usage_error. The range 1 to 32
// is spelled out here and in two messages of main_of, while depth_of tests most_site_depth, so a
// new limit has to be changed in all of them.
constexpr const char usage_text[] =
    "usage: murn-run [--serve] [--follow] [--lenient] [--counts FILE [--count-all] [--site-depth N]]\n"
    "                [--backtraces FILE] [--log on|off] [--under 'CMD ARGS']\n"
    "                [--arm 'enable M ID ...']... [--conf FILE]... [--libc[=FUNCTIONS] [--libc-startup]]\n"
    "                [--] PROGRAM [ARG...]\n"
    "  --serve        serve the control socket from start-up (also MURN_SERVE=1)\n"
    "  --arm LINE     an enable line run when its module is initialised (repeatable;\n"
    "                 also MURN_ARM='LINE; LINE'); ID is the FIP's id or its name\n"
    "  --conf FILE    one console command per line, # comments (repeatable; also MURN_CONF=FILE)\n"
    "  --follow       the program's children keep the preloaded library\n"
    "  --lenient      exit with the program's status even when a start-up line armed nothing\n"
    "  --counts FILE  each FIP's counters written to FILE when the program exits (also MURN_COUNTS=FILE)\n"
    "  --count-all    every FIP armed never to fire, so that FILE counts every occasion (also MURN_COUNT_ALL=1)\n"
    "  --log on|off   keep the program's debug log /log/libmurn.PID (on, the default) or close and remove it\n"
    "  --under 'CMD ARGS'  run CMD ARGS PROGRAM ARG... (gdb --args, valgrind, rr record, strace -f):\n"
    "                 the faults are armed in PROGRAM only\n"
    "  --site-depth N with --counts: each counted occasion's call site, N frames deep (1 to 32)\n"
    "                 (also MURN_SITE_DEPTH=N)\n"
    "  --backtraces FILE  where a fatal signal stops the program, its frames and load map appended\n"
    "                 to FILE; on SIGRTMAX-6, every thread's frames (also MURN_BACKTRACES=FILE)\n"
    "  --libc[=FUNCTIONS]  the module libc, whose FIPs are the C library's functions (a comma list; all without)\n"
    "  --libc-startup faults of libc before main and after exit too\n"
    "  -h, --help     this text\n"
    "  -V, --version  murn's version\n"
    "example: the first write of module kv's FIP write_fails fails with ENOSPC\n"
    "  murn-run --arm 'enable kv write_fails action=errno errno=ENOSPC repeat=1' -- ./kvstore put a 1\n"
    "exit status: the program's (128+N when signal N ended it); 125 when it exited 0 but a\n"
    "  start-up line was refused or its module never initialised (named after the program ends);\n"
    "  2 a bad option or start-up line (nothing run); 126 PROGRAM cannot run, 127 it is not found.\n";

// Hands back the status so that a caller can print and leave in one statement, as in return
// usage_error(...).
int usage_error(const std::string &message) {
    std::fprintf(stderr, "murn-run: %s\n%s", message.c_str(), usage_text);
    return usage_status;
}

// Beside the tool (a build tree, a copy of both), else where it is installed
// (libmurn_libc.so beside libmurn_run.so).
std::string find_preload(const char *name) {
    const std::string dir = tool_directory();
    if (dir.empty()) {
        return {};
    }
    // Both paths are joined without a separator, so the tool's directory has to end in a slash.
    // Only what follows the last slash is then replaced: a relative path ../lib/libmurn_run.so
    // yields ../lib/libmurn_libc.so when that name is asked for.
    std::string installed = dir + MURN_RUN_PRELOAD_RELATIVE;
    installed.replace(installed.rfind('/') + 1, std::string::npos, name);
    for (const std::string &candidate : {dir + name, installed}) {
        char resolved[PATH_MAX];
        // realpath makes the result absolute with its links resolved, so it does not depend on the
        // working directory. A candidate that is unreadable or cannot be resolved just passes the
        // turn to the next one; an empty result means that neither would do.
        if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr) {
            return resolved;
        }
    }
    return {};
}

// --under's words before the program's executable; false, with the
// message printed, when either cannot be had.
bool run_under(const char *command, const std::string &program, Launch &launch, int &status) {
    const std::optional<std::vector<std::string>> words = command_words(command);
    // No value at all means the quoting was left open, while an empty list means the text held no
    // words; the two get different messages.
    if (!words || words->empty()) {
        status = usage_error(!words ? std::string("--under '") + command + "': a quote or a backslash is not closed"
                                    : "--under needs a command");
        return false;
    }
    std::string error;
    launch.target = program_executable(program, error);
    if (launch.target.empty()) {
        std::fprintf(stderr, "murn-run: %s\n", error.c_str());
        // The wording of the error picks the status: a text that begins with --under counts as a
        // usage error and gives 2, anything else gives 127. Rewording the messages of
        // program_executable can therefore change murn-run's exit status.
        status = error.starts_with("--under") ? usage_status : 127;
        return false;
    }
    // The program's own argv[0] moves to index words->size() and is replaced there by the
    // executable that was found. With 'gdb --args' and ./kvstore put, the list becomes gdb,
    // --args, ./kvstore, put, and index 2 then takes the target's path.
    launch.argv.insert(launch.argv.begin(), words->begin(), words->end());
    launch.argv[words->size()] = launch.target;
    return true;
}

// Takes plain decimal digits only, so a sign or a blank is refused. For a number out of range,
// depth is written although the result is false; the callers give up on false and do not use it.
bool depth_of(std::string_view text, unsigned &depth) {
    unsigned n = 0;
    for (const char c : text) {
        // Testing n before it grows keeps the multiplication from overflowing on a long text. With
        // a limit of 32, "320" passes through 3 and 32 to 320 and is refused by the last test,
        // while "3200" is refused here at its fourth character.
        if (c < '0' || c > '9' || n > most_site_depth) {
            return false;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    depth = n;
    return !text.empty() && n >= 1 && n <= most_site_depth;
}

// The program may change its directory before it writes the file.
bool made_absolute(std::string &path) {
    // An empty path means that the file was not asked for and must stay empty, since main_of tests
    // for that later.
    if (path.empty() || path.front() == '/') {
        return true;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        std::fprintf(stderr, "murn-run: cannot name the current directory: %s\n", std::strerror(errno));
        return false;
    }
    path = std::string(cwd) + "/" + path;
    return true;
}

// Reads the environment first and the command line second, so a value given as an option replaces
// the one from its variable. The checks that need several settings together come after both, and
// the launch is the last step.
int main_of(int argc, char **argv) {
    Launch launch;
    std::vector<LineSource> sources;
    const char *under = nullptr;
    // Sources add up instead of replacing one another: the file of MURN_CONF, then the list of
    // MURN_ARM, then --arm and --conf in the order given. That is the order in which collect_lines
    // sees them.
    if (const char *conf = std::getenv("MURN_CONF"); conf != nullptr && *conf != '\0') {
        sources.push_back({LineSource::Kind::conf, conf});
    }
    if (const char *arm = std::getenv("MURN_ARM"); arm != nullptr) {
        sources.push_back({LineSource::Kind::arm_list, arm});
    }
    // An empty variable counts as unset. Any other value than 0 or 1 ends the run here, even when
    // --serve is given as well, because the options have not been read yet.
    if (const char *serve = std::getenv(serve_variable); serve != nullptr && *serve != '\0') {
        if (std::strcmp(serve, "1") != 0 && std::strcmp(serve, "0") != 0) {
            return usage_error(std::string("MURN_SERVE is '") + serve + "', not 0 or 1");
        }
        launch.serve = serve[0] == '1';
    }
    if (const char *counts = std::getenv(counts_variable); counts != nullptr && *counts != '\0') {
        launch.counts = counts;
    }
    if (const char *all = std::getenv(count_all_variable); all != nullptr && *all != '\0') {
        if (std::strcmp(all, "1") != 0 && std::strcmp(all, "0") != 0) {
            return usage_error(std::string("MURN_COUNT_ALL is '") + all + "', not 0 or 1");
        }
        launch.count_all = all[0] == '1';
    }
    if (const char *depth = std::getenv(site_depth_variable); depth != nullptr && *depth != '\0') {
        if (!depth_of(depth, launch.site_depth)) {
            return usage_error(std::string("MURN_SITE_DEPTH is '") + depth + "', not 1 to 32");
        }
    }
    if (const char *file = std::getenv(backtraces_variable); file != nullptr && *file != '\0') {
        launch.backtraces = file;
    }
    int i = 1;
    // Leaves i at the program's word. For --serve -- ./kvstore put, the loop stops at index 2 and
    // steps over the -- to 3; without the -- it stops at the program itself. Words after the
    // program are not looked at, so its own options reach it untouched.
    for (; i < argc; ++i) {
        const std::string_view word = argv[i];
        const char *value = nullptr;
        const Leading leading = leading_word(word);
        if (leading == Leading::options_end) {
            ++i;
            break;
        }
        if (leading == Leading::program) {
            break;
        }
        // Answers at once, whatever follows on the command line; a bad value in the environment
        // has already ended the run by now.
        if (leading == Leading::help) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (leading == Leading::version) {
            std::printf("murn-run (murn) %s\n", MURN_RUN_VERSION);
            return 0;
        }
        if (word == "--serve") {
            launch.serve = true;
        } else if (word == "--follow") {
            launch.follow = true;
        } else if (word == "--lenient") {
            launch.lenient = true;
        } else if (word == "--count-all") {
            launch.count_all = true;
        } else if (word == "--libc" || word.starts_with("--libc=")) {
            std::string error;
            // "--libc" has 6 characters and "--libc=" has 7, so a bare --libc and an empty list
            // both pass an empty text, and --libc=read,write passes "read,write". The size test
            // matters: substr(7) on the 6-character word would throw.
            const std::optional<std::string> list =
                libc_list(word.size() > 6 ? word.substr(7) : std::string_view(), error);
            if (!list) {
                return usage_error(error);
            }
            launch.libc_list = *list;
        } else if (word == "--libc-startup") {
            launch.libc_startup = true;
        } else if (option_value(argv, argc, i, "--counts", value)) {
            if (value == nullptr || *value == '\0') {
                return usage_error("--counts needs a file name");
            }
            launch.counts = value;
        } else if (option_value(argv, argc, i, "--log", value)) {
            if (value == nullptr || (std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0)) {
                return usage_error("--log takes on or off");
            }
            // Only "on" and "off" get this far, and their second letter tells them apart.
            launch.log = value[1] == 'n';
        } else if (option_value(argv, argc, i, "--under", value)) {
            if (value == nullptr) {
                return usage_error("--under needs a command");
            }
            // Only remembered for now: the command goes in front of the program's words, which are
            // not known until the loop has ended.
            under = value;
        } else if (option_value(argv, argc, i, "--site-depth", value)) {
            if (value == nullptr || !depth_of(value, launch.site_depth)) {
                return usage_error("--site-depth takes 1 to 32, not '" + std::string(value != nullptr ? value : "") +
                                   "'");
            }
        } else if (option_value(argv, argc, i, "--backtraces", value)) {
            if (value == nullptr || *value == '\0') {
                return usage_error("--backtraces needs a file name");
            }
            launch.backtraces = value;
        } else if (option_value(argv, argc, i, "--arm", value) || option_value(argv, argc, i, "--conf", value)) {
            if (value == nullptr) {
                return usage_error(std::string(word) + " needs a value");
            }
            // word still holds the option as it was typed, and only --arm or --conf can reach this
            // branch, so its first five characters are enough to tell which, even if more text
            // follows the name.
            const bool arm = word.substr(0, 5) == "--arm";
            sources.push_back({arm ? LineSource::Kind::arm : LineSource::Kind::conf, value});
        } else {
            return usage_error("unknown option '" + std::string(word) + "'");
        }
    }
    // Also catches a -- with nothing after it. From here on launch.argv has at least one element,
    // which the uses of argv[0] below rely on.
    if (i >= argc) {
        return usage_error("no program to run");
    }
    launch.argv.assign(argv + i, argv + argc);
    // Tested after the loop so that the order of the options does not matter, and so that a file
    // named by MURN_COUNTS satisfies --count-all and --site-depth too.
    if (launch.count_all && launch.counts.empty()) {
        return usage_error("--count-all needs --counts FILE");
    }
    if (launch.libc_startup && launch.libc_list.empty()) {
        return usage_error("--libc-startup needs --libc");
    }
    if (launch.site_depth > 0 && launch.counts.empty()) {
        return usage_error("--site-depth needs --counts FILE");
    }
    // Has to follow the filling of launch.argv, because it reads the program from argv[0] and then
    // puts the command's words before it. Its status is 2 or 127.
    if (int status = 0; under != nullptr && !run_under(under, launch.argv[0], launch, status)) {
        return status;
    }
    // Relative names are fixed against murn-run's own directory before they are checked and handed
    // on, so the check and the later writing mean the same file.
    if (!made_absolute(launch.counts) || !made_absolute(launch.backtraces)) {
        return usage_status;
    }
    for (const std::string *file : {&launch.counts, &launch.backtraces}) {
        // The check is made for an empty name too, but its answer counts only when a file was
        // asked for. A refused file is thus reported before the program runs, not when its results
        // are due.
        if (const std::string refusal = output_refusal(*file); !file->empty() && !refusal.empty()) {
            std::fprintf(stderr, "murn-run: cannot write %s: %s\n", file->c_str(), refusal.c_str());
            return usage_status;
        }
    }
    if (!collect_lines(sources, launch.lines)) {
        return usage_status;
    }
    const std::string preload = find_preload(preload_name);
    if (preload.empty()) {
        std::fprintf(stderr, "murn-run: %s not found beside murn-run nor at %s\n", preload_name,
                     MURN_RUN_PRELOAD_RELATIVE);
        return usage_status;
    }
    std::string error;
    launch.preload = preload_entry(preload, error);
    if (launch.preload.empty()) {
        std::fprintf(stderr, "murn-run: %s\n", error.c_str());
        return usage_status;
    }
    // The second library is looked for only when --libc was given, so a missing libmurn_libc.so
    // does not stop other runs.
    if (!launch.libc_list.empty()) {
        const std::string libc_preload = find_preload(libc_preload_name);
        if (libc_preload.empty()) {
            std::fprintf(stderr, "murn-run: %s not found beside murn-run nor beside %s\n", libc_preload_name,
                         MURN_RUN_PRELOAD_RELATIVE);
            return usage_status;
        }
        launch.libc_preload = preload_entry(libc_preload, error);
        if (launch.libc_preload.empty()) {
            std::fprintf(stderr, "murn-run: %s\n", error.c_str());
            return usage_status;
        }
    }
    // Only run_under fills target, so a non-empty one marks a run with --under. argv[0] is then
    // the command, gdb for instance, and the program to check is the target instead.
    const bool under_command = !launch.target.empty();
    if (const std::string refusal = preload_refusal(under_command ? launch.target : launch.argv[0], !under_command);
        !refusal.empty()) {
        std::fprintf(stderr, "murn-run: %s\n", refusal.c_str());
        return usage_status;
    }
    // The qualified name is needed because the local variable launch hides the function of the
    // same name.
    return run::launch(launch);
}

}  // namespace
}  // namespace murn::run

int main(int argc, char **argv) {
    return murn::run::main_of(argc, argv);
}
