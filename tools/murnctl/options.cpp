// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <cstdio>
#include <getopt.h>

#include "exit_status.hpp"
#include "remote.hpp"

namespace murn::ctl {

// Turns argv into an Options value and words the complaints about a bad command line.
// parse_options() lets getopt_long walk the options, records each one and keeps the remaining
// words for the caller. At the first bad option it reports through usage_error() and returns
// nullopt, so a caller only has to exit. Whether the recorded options go together is not checked
// here.
constexpr const char usage_text[] =
    "usage: murnctl [--hold] PID [COMMAND [ARG...]]\n"
    "       murnctl [--hold] -s PATH [COMMAND [ARG...]]\n"
    "       murnctl PID log [--follow] | murnctl log [--follow] FILE\n"
    "       murnctl -H [USER@]HOST [--hold] PID [COMMAND [ARG...]] | -H [USER@]HOST -l\n"
    "       murnctl --bridge PID\n"
    "       murnctl -l | -h | -V\n";

// The extern declarations in options.hpp give both texts external linkage; without that include,
// constexpr would keep them local to this file and main could not link to them. An option is
// spelled out here, in the usage lines, in long_options, in the short option string and in the
// switch, so a change has to touch them all.
constexpr const char help_text[] =
    "\n"
    "Sends one console command to the control socket of process PID (or the\n"
    "socket at PATH) and prints the reply. Without a command, reads commands\n"
    "one per line from the terminal or standard input until end of input or\n"
    "\"quit\".\n"
    "\n"
    "commands:\n"
    "  modules | show M | enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]\n"
    "  disable M ID | wakeup M ID | stats M | wait M ID [hits=N] [fired=N] [timeout=MS]\n"
    "  handler M | images | help   (help, sent to the process, lists the options)\n"
    "  ID is a FIP's id or the name its FIP_DECLARE gives it\n"
    "  apply FILE   murnctl reads FILE (- for standard input) and sends its lines as\n"
    "               one scenario: all are checked first, and none runs if one is wrong\n"
    "  log [--follow]  prints the process's debug log, one entry per line (read\n"
    "               by murnctl; --follow: and what follows, until interrupted or\n"
    "               the process ends)\n"
    "\n"
    "options (they end at PID or COMMAND, so command words may start with '-'):\n"
    "  --hold             after the command, keep the connection open until\n"
    "                     SIGINT or SIGTERM: what it armed with scope=session\n"
    "                     stays armed as long\n"
    "  -s, --socket PATH  use the control socket at PATH\n"
    "  -H, --host [USER@]HOST\n"
    "                     the process (or the list) on HOST, through ssh and\n"
    "                     the murnctl there: $MURN_SSH (ssh) and its options,\n"
    "                     then HOST and $MURN_REMOTE_MURNCTL (murnctl) --bridge PID\n"
    "  --bridge PID       relay PID's control socket on standard input and\n"
    "                     output, both ways, until either side ends (what a\n"
    "                     remote -H runs)\n"
    "  -l, --list         list the processes that serve a control socket, and\n"
    "                     remove the socket directories of processes that are gone\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "  --                 no more options\n"
    "\n"
    "examples:\n"
    "  murnctl -l                                    the processes that serve a socket\n"
    "  murnctl 4242 enable kv write_fails action=errno errno=ENOSPC repeat=1\n"
    "  murnctl 4242 wait kv write_fails fired=1 timeout=5000\n"
    "  murnctl 4242 stats kv\n"
    "\n"
    "exit status:\n"
    "  0  done (for wait: the count was reached)\n"
    "  1  the console refused the command (it answered with an error; for wait:\n"
    "     the timeout passed first)\n"
    "  2  a usage error, or the connection could not be made, was turned away\n"
    "     or was lost\n";

// Returning the exit status lets a caller report and leave in one statement, as in "return
// usage_error(...)". Callers that return an optional or a bool drop the value. Everything goes to
// stderr, which keeps standard output for replies and lists.
int usage_error(const std::string &message) {
    std::fprintf(stderr, "murnctl: %s\n%s(murnctl --help tells more)\n", message.c_str(), usage_text);
    return exit_failed;
}

namespace {

// What getopt_long found wrong in the word at hand: c is ':' for a missing
// argument, '?' otherwise.
std::string option_error(int c, const std::string &word) {
    if (c == ':') {
        // Only -H and -s take an argument, so whatever is not 'H' here is the socket option.
        const bool host = optopt == 'H';
        // A long option is named as typed, a short one by its letter, since one word can hold
        // several: "-lH" at the end of the line gives "-H needs a host".
        return (word.starts_with("--") ? word : std::string("-") + static_cast<char>(optopt)) +
               (host ? " needs a host" : " needs a socket path");
    }
    // optopt holds the unknown short option, 0 for an unknown long one, and a
    // known long option's letter when it was given an argument it takes not.
    if (optopt == 0 || !word.starts_with("--")) {
        // An ambiguous abbreviation also leaves optopt at 0: "--ho" could be --host or --hold, and
        // is reported as unknown.
        return "unknown option: " + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : word);
    }
    // The part from '=' on is cut off: "--list=x" gives "--list takes no argument".
    return word.substr(0, word.find('=')) + " takes no argument";
}

// A host that ssh takes as its destination and nothing else; false after
// the reason was reported.
bool ctl_host_ok(const std::string &host) {
    if (ctl::valid_host(host)) {
        return true;
    }
    usage_error("not a host name: '" + host +
                "' (it may not be empty, start with '-' or hold a blank or control byte)");
    return false;
}

}  // namespace

std::optional<Options> parse_options(int argc, char **argv) {
    // Long options without a short form take codes beyond any letter's.
    enum { opt_hold = 256, opt_bridge };
    // With a null flag, getopt_long returns the last member, so a long option and its short form
    // reach the same case below. The all-zero entry ends the table.
    static const struct option long_options[] = {
        {"socket", required_argument, nullptr, 's'},
        {"host", required_argument, nullptr, 'H'},
        {"bridge", no_argument, nullptr, opt_bridge},
        {"hold", no_argument, nullptr, opt_hold},
        {"list", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    // Keeps getopt_long from printing messages of its own; option_error() words them instead.
    opterr = 0;
    // "+": options end at the first operand, so that command words such as
    // repeat=-1 or -x reach the console; ":" reports a missing argument apart.
    for (int c; (c = getopt_long(argc, argv, "+:s:H:lhV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 's':
            // An empty argument, as in -s "", counts as given for getopt_long, so it has to be
            // caught here.
            if (optarg[0] == '\0') {
                usage_error("-s needs a socket path");
                return std::nullopt;
            }
            options.socket = optarg;
            break;
        case 'H':
            // options.host is set nowhere else in this function, so a host that gets past parsing
            // has been through valid_host().
            if (!ctl_host_ok(optarg)) {
                return std::nullopt;
            }
            // A repeated -H replaces the earlier host, as a repeated -s does the socket.
            options.host = optarg;
            break;
        case opt_bridge:
            options.bridge = true;
            break;
        case opt_hold:
            options.hold = true;
            break;
        case 'l':
            options.list = true;
            break;
        case 'h':
            // Only recorded, so parsing goes on: "murnctl -h --nope" is still a usage error, not
            // the help text.
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        default:
            // After a long option or a missing argument, optind is already past the word at fault,
            // which is therefore at optind - 1.
            usage_error(option_error(c, argv[optind - 1]));
            return std::nullopt;
        }
    }
    // For "murnctl --hold 4242 stats kv", optind is 2 and the words are "4242", "stats" and "kv".
    // With nothing after the options the list is empty, which callers must test before they use
    // front().
    options.words.assign(argv + optind, argv + argc);
    return options;
}

}  // namespace murn::ctl
