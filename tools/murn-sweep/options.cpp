// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "tools/common/libc_list.hpp"
#include "shard.hpp"
#include "tools/common/module_name.hpp"
#include "tools/common/option_words.hpp"

namespace murn::sweep {

// Holds the help text and turns the command line into Options in two stages. One pass over argv
// stores the options' values, refusing bad ones, and stops at the first word of the program. The
// checks after it judge combinations, so the order in which options were given does not matter to
// them. For those checks the pass remembers the first option of three kinds: no use to a rerun,
// fixed by a plan, or meant for a plan. The first error ends the parsing with Parsed::bad, which
// can leave the options half filled.
const char usage_text[] =
    "usage: murn-sweep [OPTIONS] -- PROGRAM [ARG...]\n"
    "       murn-sweep --plan-out PLAN.json [OPTIONS] -- PROGRAM [ARG...]\n"
    "       murn-sweep --plan PLAN.json --shard K/N [--json PART.json] [--program PATH] [-j N]\n"
    "       murn-sweep merge PART.json... [--json FILE] [--html FILE]   (murn-sweep merge --help)\n"
    "       murn-sweep --rerun REPORT.json RUN [--under 'CMD ARGS'] [--murn-run PATH]\n"
    "  --fip M:ID           sweep FIP ID (an id or a name) of module M only (repeatable)\n"
    "  --module M           sweep the FIPs of module M only (repeatable)\n"
    "  --action 'A [OPT=V...]'  the action each run arms (default fail; e.g. 'errno errno=EIO')\n"
    "  --max-occasions N    at most N occasions per call site of a FIP, its first and the others\n"
    "                       spread evenly (default 50)\n"
    "  --seed S             where the spread starts (default 0)\n"
    "  --site-depth N       frames that make a call site, 1 to 32 (default 4)\n"
    "  --signature-frames N the program's innermost frames that tell crashes apart, 1 to 8 (default 1)\n"
    "  --timeout MS         a run's time limit (default 10 times the baseline's, at least 1000)\n"
    "  --baseline-timeout MS  the first run's time limit (default 60000)\n"
    "  -j, --jobs N         runs at a time (default: the number of processors)\n"
    "  --copy-dir DIR       each run works in a fresh copy of DIR\n"
    "  --keep-logs failed|all  keep the debug logs of the runs that failed, crashed or hung, or of all\n"
    "                       (default: every run's log off, nothing left in /log)\n"
    "  --json FILE          every run as one JSON document\n"
    "  --html FILE          the report as a self-contained page\n"
    "  --runs               a row for every run in the report, not only one per FIP\n"
    "  --no-times           no time column in the table\n"
    "  -q, --quiet          no progress on standard error\n"
    "  --libc[=FUNCTIONS]   the C library's functions as FIPs of a module libc (murn-run --libc), those of\n"
    "                       the comma list only swept (default: all)\n"
    "  --murn-run PATH      the murn-run to use (also MURN_SWEEP_RUN; default: beside murn-sweep)\n"
    "  --plan-out PLAN.json the baseline only, and the runs to make written as a plan\n"
    "  --plan PLAN.json     runs of a plan: with --shard, or --check\n"
    "  --shard K/N          the plan's runs K, K+N, K+2N... (after a baseline here that must agree with the plan)\n"
    "  --check              only the baseline here, and whether it agrees with the plan\n"
    "  --no-check           with --shard: no baseline here (the program checked with --check before)\n"
    "  --program PATH       with --plan: the program here (default: the plan's path)\n"
    "  --rerun REPORT.json RUN  run RUN of a JSON report again (its number, or M:ID:OCCASION),\n"
    "                       in a fresh copy of its --copy-dir, output shown\n"
    "  --under 'CMD ARGS'   with --rerun: under a debugger ('gdb --args', valgrind, 'rr record')\n"
    "  -h, --help           this text\n"
    "  -V, --version        murn's version\n"
    "example: fail each occasion of module kv's FIP write_fails in turn, with ENOSPC\n"
    "  murn-sweep --fip kv:write_fails --action 'errno errno=ENOSPC' -- ./kvstore put a 1\n"
    "Exit status: 0 no run crashed or hung, 1 some did, 2 bad input (or a baseline whose start-up\n"
    "line armed nothing), 128+N stopped by signal N.\n";

namespace {

// Caps both what -j accepts and the default taken from the processor count, so a very large
// machine does not start with more jobs than a user could ask for.
constexpr std::uint32_t most_jobs = 1024;
constexpr std::uint32_t most_occasions = 1000000;
// The usage text spells this limit out as "1 to 8", so the two have to change together; the error
// message takes it from here.
constexpr std::uint32_t most_signature_frames = 8;

// Number is deduced from `out`, `least` and `most` together, so the three must have one type:
// callers write 1u or std::uint64_t{0} where a plain 1 or 0 would not compile.
template <typename Number>
bool number_of(std::string_view text, Number &out, Number least, Number most) {
    // Parses into a local, so that `out` keeps its earlier value when the text is refused.
    Number n{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so the end must be the text's end:
    // "8x" parses as 8 but is refused here. It skips no spaces and takes no plus sign, nor a minus
    // for unsigned types. A number too large for the type comes back as an error, not wrapped.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < least || n > most) {
        return false;
    }
    out = n;
    return true;
}

// "NAME [OPTION=VALUE...]": the action's name, or a client action's id or
// name, then the options of the built-in actions.
bool action_arming(std::string_view action, std::string &arming) {
    // Built apart from `arming`, which stays untouched when a word is refused. As an example,
    // "errno  errno=EIO" becomes "action=errno errno=EIO": runs of spaces shrink to one.
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start < action.size()) {
        // find gives npos for the last word, which min turns into the end of the text. `start`
        // then lands one past the end, and the loop stops.
        const std::size_t end = std::min(action.find(' ', start), action.size());
        const std::string_view word = action.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (first) {
            // The first word must be the action's name, so one with '=' means that the name was
            // left out, as in "errno=EIO" alone.
            if (word.find('=') != std::string_view::npos) {
                return false;
            }
            out.assign("action=").append(word);
            first = false;
            continue;
        }
        // The key keeps its '='. A word without one gives npos + 1, which wraps to 0, so the key
        // is empty and matches none of the names below.
        const std::string_view key = word.substr(0, word.find('=') + 1);
        // A key as long as its word has nothing after the '=', so "ms=" is refused as well as an
        // unknown option. The values themselves are not checked here.
        if ((key != "errno=" && key != "ms=" && key != "timeout=" && key != "bytes=") || key.size() == word.size()) {
            return false;
        }
        out.append(" ").append(word);
    }
    arming = out;
    // Still true when the text held nothing but spaces, which names no action and so fails.
    return !first;
}

// option_value with the value as a view; `missing` when there is none.
bool value_of(char **argv, int argc, int &i, std::string_view name, std::string_view &value, bool &missing) {
    const char *text = nullptr;
    if (!run::option_value(argv, argc, i, name, text)) {
        return false;
    }
    // An option without a value still counts as matched: the function returns true, and the caller
    // can tell "needs a value" from "unknown option".
    missing = text == nullptr;
    value = missing ? std::string_view() : std::string_view(text);
    return true;
}

// With --plan: --shard or --check, none of what the plan fixes, and no
// program (the plan names it).
bool plan_use(const Options &o, const std::string &planned, const char *program, std::string &error) {
    // The tests run in order and the first that fails gives the message. Later ones lean on
    // earlier ones, so moving them can change what they mean.
    if (!o.plan_out.empty()) {
        error = "--plan-out makes a plan and --plan runs one: not both";
    } else if (!planned.empty()) {
        error = planned + " does not go with --plan: the plan fixes it";
    } else if (program != nullptr) {
        error = "--plan takes no program, the plan names it, not '" + std::string(program) +
                "' (--program PATH: where it is on this machine)";
    } else if (o.shard.has_value() == o.check_only) {
        error = o.check_only ? "--check makes no runs: not with --shard" : "--plan needs --shard K/N, or --check";
    } else if (o.no_check && !o.shard) {
        error = "--no-check goes with --shard";
    } else if (o.check_only && (!o.json_file.empty() || !o.html_file.empty())) {
        error = "--check makes no runs: no --json or --html";
    } else {
        return true;
    }
    return false;
}

}  // namespace

Parsed parse_options(int argc, char **argv, Options &o, std::string &error) {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which leaves one job. A later -j replaces this
    // default.
    o.jobs = processors > 0 ? static_cast<std::uint32_t>(std::min<long>(processors, most_jobs)) : 1;
    std::string sweep_only;  // the first option a rerun has no use for
    std::string planned;     // the first option a plan fixes
    std::string plan_only;   // the first option that goes with --plan only
    // Declared outside the loop because its final value matters: it is the index of the program's
    // first word, or argc when there is none.
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view word = argv[i];
        std::string_view v;
        bool missing = false;
        const run::Leading leading = run::leading_word(word);
        if (leading == run::Leading::options_end) {
            // Steps over the "--" itself, so that the word after it is the program even if it
            // looks like an option.
            ++i;
            break;
        }
        // --rerun FILE RUN [OPTIONS]: the run is no program, options may follow it.
        if (leading == run::Leading::program && !o.rerun_file.empty() && o.rerun_run.empty()) {
            o.rerun_run = word;
            continue;
        }
        // Leaves `i` on this word. The rest belongs to the program, so its own options are not
        // read as murn-sweep's. After --rerun and its run, a further word also ends up here and is
        // refused below.
        if (leading == run::Leading::program) {
            break;
        }
        if (leading != run::Leading::option) {
            // Returns at once, so --help works without a program and beside options that do not go
            // together. A bad option earlier on the line has already ended the parsing.
            return leading == run::Leading::help ? Parsed::help : Parsed::version;
        }
        if (word == "--no-times") {
            o.times = false;
            sweep_only = sweep_only.empty() ? std::string(word) : sweep_only;
            continue;
        }
        if (word == "--runs") {
            o.every_run = true;
            continue;
        }
        if (word == "--check" || word == "--no-check") {
            (word == "--check" ? o.check_only : o.no_check) = true;
            sweep_only = sweep_only.empty() ? std::string(word) : sweep_only;
            plan_only = plan_only.empty() ? std::string(word) : plan_only;
            continue;
        }
        if (word == "-q" || word == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (word == "--libc" || word.starts_with("--libc=")) {
            const std::optional<std::string> list =
                run::libc_list(word.size() > 6 ? word.substr(7) : std::string_view(), error);
            if (!list) {
                return Parsed::bad;
            }
            o.libc = *list;
            continue;
        }
        // The chain stops at the first name that matches, so `v` and `missing` come from that
        // option alone. Each name added here also needs its own branch in the key chain below.
        const bool known = value_of(argv, argc, i, "--fip", v, missing) ||
                           value_of(argv, argc, i, "--module", v, missing) ||
                           value_of(argv, argc, i, "--action", v, missing) ||
                           value_of(argv, argc, i, "--max-occasions", v, missing) ||
                           value_of(argv, argc, i, "--site-depth", v, missing) ||
                           value_of(argv, argc, i, "--signature-frames", v, missing) ||
                           value_of(argv, argc, i, "--seed", v, missing) ||
                           value_of(argv, argc, i, "--timeout", v, missing) ||
                           value_of(argv, argc, i, "--baseline-timeout", v, missing) ||
                           value_of(argv, argc, i, "--jobs", v, missing) || value_of(argv, argc, i, "-j", v, missing) ||
                           value_of(argv, argc, i, "--copy-dir", v, missing) ||
                           value_of(argv, argc, i, "--json", v, missing) ||
                           value_of(argv, argc, i, "--html", v, missing) ||
                           value_of(argv, argc, i, "--murn-run", v, missing) ||
                           value_of(argv, argc, i, "--keep-logs", v, missing) ||
                           value_of(argv, argc, i, "--rerun", v, missing) ||
                           value_of(argv, argc, i, "--under", v, missing) ||
                           value_of(argv, argc, i, "--plan-out", v, missing) ||
                           value_of(argv, argc, i, "--plan", v, missing) ||
                           value_of(argv, argc, i, "--shard", v, missing) ||
                           value_of(argv, argc, i, "--program", v, missing);
        // Cuts "--seed=7" to "--seed". Without an '=' find gives npos, and the whole word is the
        // name.
        const std::string name(word.substr(0, word.find('=')));
        // Tried after the names above have failed. The '=' test keeps "-j=8" from being read as
        // the value "=8".
        if (!known && word.size() > 2 && word.substr(0, 2) == "-j" && word[2] != '=') {
            v = word.substr(2);  // -j8
        } else if (!known) {
            error = "unknown option '" + std::string(word) + "'";
            return Parsed::bad;
        } else if (missing || v.empty()) {
            error = name + " needs a value";
            return Parsed::bad;
        }
        // For "-j8" the name is the whole word, so the key is set by hand to reach the same branch
        // as "-j 8".
        const std::string key = known ? name : "-j";
        // The three options named here are the ones with a value that a rerun accepts. Any other
        // is remembered, the first one only, so that the message can name it.
        if (sweep_only.empty() && key != "--rerun" && key != "--under" && key != "--murn-run") {
            sweep_only = key;
        }
        // These settings decide which runs exist and how they are judged, so they come from the
        // plan. Options such as --jobs and --murn-run are left out and may stand beside --plan. A
        // new option that a plan stores belongs in this list.
        if (planned.empty() && (key == "--fip" || key == "--module" || key == "--action" || key == "--max-occasions" ||
                                key == "--seed" || key == "--timeout" || key == "--baseline-timeout" ||
                                key == "--keep-logs" || key == "--site-depth" || key == "--signature-frames")) {
            planned = key;
        }
        if (plan_only.empty() && (key == "--shard" || key == "--program")) {
            plan_only = key;
        }
        if (key == "--fip") {
            // Splits at the last colon: "kv:write_fails" gives module "kv" and FIP "write_fails".
            const std::size_t colon = v.rfind(':');
            FipChoice choice;
            // Without a colon, npos + 1 would wrap to 0 and take the whole text as the FIP, so
            // that case gets an empty view.
            const std::string_view fip = colon == std::string_view::npos ? std::string_view() : v.substr(colon + 1);
            const bool by_name = can_be_fip_name(fip);
            // The test also does work: when the FIP is not a name, number_of stores the id in
            // `choice`. For a name it is not called, and the id keeps its default.
            if (colon == std::string_view::npos || !can_be_module_name(v.substr(0, colon)) ||
                (!by_name && !number_of(fip, choice.id, 1, INT32_MAX))) {
                error = "--fip takes M:ID or M:NAME (a module name and a FIP id of 1 or more, or the FIP's name), "
                        "not '" + std::string(v) + "'";
                return Parsed::bad;
            }
            choice.module = v.substr(0, colon);
            if (by_name) {
                choice.name = fip;
            }
            o.fips.push_back(std::move(choice));
        } else if (key == "--module") {
            if (!can_be_module_name(v)) {
                error = "--module takes a module name, not '" + std::string(v) + "'";
                return Parsed::bad;
            }
            o.modules.emplace_back(v);
        } else if (key == "--action") {
            // Keeps the text as typed beside `arming`, the form with "action=" in front that
            // action_arming builds from it.
            o.action = v;
            if (!action_arming(v, o.arming)) {
                error = "--action takes an action and the options errno=, ms=, timeout= or bytes=, not '" + std::string(v) +
                        "'";
                return Parsed::bad;
            }
        } else if (key == "--max-occasions") {
            if (!number_of(v, o.max_occasions, 1u, most_occasions)) {
                error = "--max-occasions takes 1 to " + std::to_string(most_occasions) + ", not '" + std::string(v) +
                        "'";
                return Parsed::bad;
            }
        } else if (key == "--site-depth") {
            if (!number_of(v, o.site_depth, 1u, run::most_site_depth)) {
                error = "--site-depth takes 1 to " + std::to_string(run::most_site_depth) + ", not '" +
                        std::string(v) + "'";
                return Parsed::bad;
            }
        } else if (key == "--signature-frames") {
            if (!number_of(v, o.signature_frames, 1u, most_signature_frames)) {
                error = "--signature-frames takes 1 to " + std::to_string(most_signature_frames) + ", not '" +
                        std::string(v) + "'";
                return Parsed::bad;
            }
        } else if (key == "--seed") {
            // Any 64-bit value will do as a seed, so the range is the whole type; "-1" and numbers
            // beyond it are refused by the parsing.
            if (!number_of(v, o.seed, std::uint64_t{0}, UINT64_MAX)) {
                error = "--seed takes a whole number of 0 or more, not '" + std::string(v) + "'";
                return Parsed::bad;
            }
        } else if (key == "--timeout" || key == "--baseline-timeout") {
            std::uint32_t ms = 0;
            // The upper limit is 24 hours in milliseconds, the same for both timeouts.
            if (!number_of(v, ms, 1u, 86400000u)) {
                error = key + " takes milliseconds, 1 to 86400000, not '" + std::string(v) + "'";
                return Parsed::bad;
            }
            if (key == "--timeout") {
                o.timeout_ms = ms;
            } else {
                o.baseline_timeout_ms = ms;
            }
        } else if (key == "--jobs" || key == "-j") {
            if (!number_of(v, o.jobs, 1u, most_jobs)) {
                error = "-j takes 1 to " + std::to_string(most_jobs) + ", not '" + std::string(v) + "'";
                return Parsed::bad;
            }
        } else if (key == "--copy-dir") {
            o.copy_dir = v;
        } else if (key == "--json") {
            o.json_file = v;
        } else if (key == "--html") {
            o.html_file = v;
        } else if (key == "--keep-logs") {
            if (v != "failed" && v != "all") {
                error = "--keep-logs takes failed or all, not '" + std::string(v) + "'";
                return Parsed::bad;
            }
            o.keep_logs = v == "all" ? KeptLogs::all : KeptLogs::failed;
        } else if (key == "--rerun") {
            o.rerun_file = v;
        } else if (key == "--under") {
            o.under = v;
        } else if (key == "--plan-out") {
            o.plan_out = v;
        } else if (key == "--plan") {
            o.plan_file = v;
        } else if (key == "--shard") {
            // Parsed into a local first, so o.shard holds a value only after a valid K/N, which is
            // what plan_use tests.
            ShardPosition position;
            if (!parse_shard(v, position)) {
                error = "--shard takes K/N, shard K of N (1 <= K <= N <= " + std::to_string(most_shards) + "), not '" +
                        std::string(v) + "'";
                return Parsed::bad;
            }
            o.shard = position;
        } else if (key == "--program") {
            o.program_path = v;
        } else {
            // --murn-run is the one name left for this branch. A name added to the chain above
            // without a branch of its own would silently land here and replace the path.
            o.murn_run = v;
        }
    }
    // Tested before the other modes. Plan options count as sweep_only too, so --rerun with --plan
    // is refused here and the plan checks below need not consider a rerun.
    if (!o.rerun_file.empty()) {
        if (!sweep_only.empty()) {
            error = sweep_only + " does not go with --rerun: the run is as the report made it";
            return Parsed::bad;
        }
        if (o.rerun_run.empty()) {
            error = "--rerun needs the run: its number in the report, or M:ID:OCCASION";
            return Parsed::bad;
        }
        // A word left over is either a second run or something after "--".
        if (i < argc) {
            error = "--rerun takes one run, not '" + std::string(argv[i]) + "' too";
            return Parsed::bad;
        }
        return Parsed::rerun;
    }
    // Reached for sweeps and plans alike, since a rerun has returned by now.
    if (!o.under.empty()) {
        error = "--under goes with --rerun; a sweep's runs run under murn-run alone";
        return Parsed::bad;
    }
    if (!o.plan_file.empty()) {
        // A plan leaves o.program empty, as the plan names the program. The result is the same
        // Parsed::run as for a plain sweep, so plan_file is what tells them apart.
        return plan_use(o, planned, i < argc ? argv[i] : nullptr, error) ? Parsed::run : Parsed::bad;
    }
    // From here on there is no plan, so --shard, --program, --check and --no-check have nothing to
    // act on.
    if (!plan_only.empty()) {
        error = plan_only + " goes with --plan PLAN.json";
        return Parsed::bad;
    }
    if (!o.plan_out.empty() && (!o.json_file.empty() || !o.html_file.empty())) {
        // With both reports asked for, the message names --json.
        error = std::string(o.json_file.empty() ? "--html" : "--json") +
                " does not go with --plan-out: a plan makes no runs (its shards and their merge write the reports)";
        return Parsed::bad;
    }
    // Also true when "--" was the last word.
    if (i >= argc) {
        error = "no program to sweep";
        return Parsed::bad;
    }
    // Copies the program and its arguments unread, "--" left out.
    o.program.assign(argv + i, argv + argc);
    return Parsed::run;
}

}  // namespace murn::sweep
