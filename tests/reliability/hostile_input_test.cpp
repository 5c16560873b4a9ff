// SPDX-License-Identifier: MIT
// The hostile-input table: each bad input, grouped by what it is fed to, and
// the defined result it gets. Every row runs in a client process of its own
// and must end normally (no crash; under the sanitizers and valgrind no
// report either, which the checkers turn into a failing exit status), with
// no tracked block left live and none released twice, with exactly the
// documented results and diagnostics.
//
// Rows that other tests hold already and that are not repeated here:
//   - what fip_open_debug_log_file returns for a symbolic link, a hard link,
//     a directory, a FIFO and a file of another owner at the log path, and
//     for a missing or read-only /log: PlantedLogPath.*, LogPathState.* (the
//     rows below add that every other operation is unaffected);
//   - control bytes, NUL and non-text bytes on the control socket, a line of
//     exactly 4096 bytes: ControlSocket.BadInputCostsNothing;
//   - the console's own refusals (options, actions, uninitialised modules):
//     ConsoleCommands.*.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/golden.hpp"
#include "support/isolation.hpp"
#include "support/other_user.hpp"

namespace murn::test {
namespace {

const std::string long_module = "m23456789_123456789_123456789_123456789_123456789_123456789_123";
const std::string wide_module(64, 'w');
const std::string no_blobs = "blobs: live=0 bad=0\n";

struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::optional<std::string> log;  // nullopt: no log file at all
};

std::ostream &operator<<(std::ostream &os, const Row &r) {
    return os << r.name;
}

std::string row_name(const testing::TestParamInfo<Row> &info) {
    return info.param.name;
}

void expect_row(const Row &row, const ClientOptions &options = {}) {
    const ClientRun run = run_client("hostile_client", row.args, options);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, row.out);
    EXPECT_TRUE(run.out.ends_with(no_blobs)) << "a blob was left live or released twice";
    if (row.log) {
        ASSERT_TRUE(run.log.has_value()) << "no log file";
        EXPECT_EQ(*run.log, *row.log);
    } else {
        EXPECT_FALSE(run.log.has_value()) << "unexpected log: " << run.log.value_or("");
    }
}

// ---- module names, through every operation that takes one ----------------

// A name that no module carries (the client's argument `kind`): every
// operation's documented refusal, and its diagnostic with the name as passed
// ("(null)" for none), cut at 511 characters.
Row unknown_name(const std::string &row, const std::string &kind, const std::string &printed,
                 const std::string &console) {
    std::string log;
    for (const char *op : {"fip_module_init", "fip_enable", "fip_disable", "fip_action"}) {
        log += diagnostic(op, "Can't recognize module " + printed);
    }
    for (const char *op : {"fip_show", "fip_show_xml", "fip_get_usr_input_handler"}) {
        log += diagnostic(op, "Failed find module with name: " + printed);
    }
    return {row, {"names", kind},
            cat({"init: 1\n", "enable: blob kept by the caller (live)\n", "check: 0\n", "action: 0\n",
                 "show: 0, variable kept\n", "xml: 0, variable kept\n", "handler: null\n", console, no_blobs}),
            log};
}

// A name (the client's argument `kind`, passed as `passed`) that finds a
// module whose FIP 2 has the description `fip2`: every operation works on
// it, and the report headers carry the name as passed.
Row found_name(const std::string &row, const std::string &kind, const std::string &passed,
               const std::string &fip2, const std::string &console) {
    return {row, {"names", kind},
            cat({"init: 0\n", "enable: blob held by the FIP\n", "  comparator: FIP 2 data=\n", "  handler: FIP 2\n",
                 "check: 1\n", "  comparator: FIP 4 data=(none)\n", "  handler: FIP 4\n", "action: 1\n",
                 "show: 992, first line: Total number of Actions for " + passed + ": 2\n", "xml: 992, empty text\n",
                 "handler: set\n", console, no_blobs}),
            evaluated(2, fip2) + evaluated(4, "a point bound to action 2")};
}

class ModuleName : public testing::TestWithParam<Row> {};

TEST_P(ModuleName, GetsItsDefinedResult) {
    expect_row(GetParam());
}

const std::string x600(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleName,
    testing::Values(
        unknown_name("null", "null", "(null)", ""),
        unknown_name("empty", "empty", "", "console: [1] error: usage: show M\n"),
        // the longest name a record holds finds its module, through the console too
        found_name("declared_63_characters", "declared63", long_module, "long module's point",
                   "console: [0] Total number of Actions for " + long_module + ": 2\n"),
        // one character more no longer matches: the record's NUL differs
        unknown_name("64_characters", "declared63+x", long_module + "x",
                     "console: [1] error: unknown module '" + long_module + "x'\n"),
        // every diagnostic is cut at 511 characters; the console shows 64
        unknown_name("600_characters", "x600", x600,
                     "console: [1] error: unknown module '" + std::string(64, 'x') + "...'\n"),
        unknown_name("printf_conversions", "text:%n%s%d%x%p%%", "%n%s%d%x%p%%",
                     "console: [1] error: unknown module '%n%s%d%x%p%%'\n"),
        // a name field of 64 characters and no NUL matches every name that
        // begins with them; the console takes names of 63 characters at most
        found_name("field_without_nul", "wide64", wide_module, "wide module's point",
                   "console: [1] error: unknown module '" + wide_module + "'\n"),
        found_name("field_without_nul_and_more", "wide64+tail", wide_module + "tail", "wide module's point",
                   "console: [1] error: unknown module '" + wide_module + "...'\n")),
    row_name);

// ---- FIP ids ----------------------------------------------------------------

std::string console_refusal(const std::string &message) {
    return "console: [1] error: " + message + "\n";
}

// An id outside 1..4: nothing changes, the blob stays the caller's, and no
// diagnostic is written; the console names the range.
Row id_out_of_range(const std::string &row, const std::string &id) {
    const std::string refusal = console_refusal("FIP id " + id + " out of range 1..4 of module hostile");
    return {row, {"ids", id},
            cat({"enable: blob kept by the caller (live)\n", "check: 0\n", refusal, refusal, no_blobs}), ""};
}

// An id beyond the signed 32-bit range reaches only the console.
Row id_not_32_bits(const std::string &row, const std::string &id) {
    const std::string refusal =
        console_refusal("number '" + id + "' for the FIP id is outside the signed 32-bit range");
    return {row, {"ids", id}, refusal + refusal + no_blobs, ""};
}

class FipId : public testing::TestWithParam<Row> {};

TEST_P(FipId, GetsItsDefinedResult) {
    expect_row(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FipId,
    testing::Values(
        id_out_of_range("zero", "0"), id_out_of_range("minus_one", "-1"),
        id_out_of_range("int32_min", std::to_string(INT32_MIN)),
        id_out_of_range("int32_max", std::to_string(INT32_MAX)),
        id_out_of_range("one_past_the_last", "5"),
        id_not_32_bits("int32_max_plus_one", "2147483648"), id_not_32_bits("int32_min_minus_one", "-2147483649"),
        // the contrast: a valid id takes the blob, fires and is disarmed
        Row{"valid", {"ids", "2"},
            cat({"enable: blob held by the FIP\n", "  comparator: FIP 2 data=\n", "  handler: FIP 2\n", "check: 1\n",
                 "console: [0] armed hostile FIP 2 (a point with a free action): action 1 \"%n%s action\", "
                 "no repeat limit\n",
                 "console: [0] disarmed hostile FIP 2 (a point with a free action)\n", no_blobs}),
            evaluated(2, "a point with a free action") + "<murn_ctl> armed hostile FIP 2: action 1, repeat 0" +
                "<murn_ctl> disarmed hostile FIP 2"}),
    row_name);

// ---- repeat counts -------------------------------------------------------------

// Armed with `count`, reached three times: the countdown as the records
// define it, wrapping at the 32-bit bounds, disarming when it reaches 0.
Row repeat_count(const std::string &row, std::int32_t count) {
    std::string out, log;
    std::int32_t left = count;
    bool armed = true;
    for (int i = 0; i < 3; ++i) {
        if (!armed) {
            out += "check: 0 enabled=0 repeat=0\n";
            continue;
        }
        out += "  comparator: FIP 2 data=(none)\n  handler: FIP 2\n";
        log += evaluated(2, "a point with a free action");
        if (left != 0) {
            left = static_cast<std::int32_t>(static_cast<std::uint32_t>(left) - 1u);
            armed = left != 0;
        }
        out += "check: 1 enabled=" + std::to_string(armed ? 1 : 0) + " repeat=" + std::to_string(left) + "\n";
    }
    const std::string limit = count == 0 ? "no repeat limit" : "repeat " + std::to_string(count);
    out += "console: [0] armed hostile FIP 2 (a point with a free action): action 1 \"%n%s action\", " + limit +
           "\nrecord: enabled=1 repeat=" + std::to_string(count) + "\n" + no_blobs;
    log += "<murn_ctl> armed hostile FIP 2: action 1, repeat " + std::to_string(count);
    return {row, {"repeats", std::to_string(count)}, out, log};
}

Row repeat_not_32_bits(const std::string &row, const std::string &count) {
    return {row, {"repeats", count},
            console_refusal("number '" + count + "' for repeat= is outside the signed 32-bit range") +
                "record: enabled=0 repeat=0\n" + no_blobs,
            ""};
}

class RepeatCount : public testing::TestWithParam<Row> {};

TEST_P(RepeatCount, GetsItsDefinedResult) {
    expect_row(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepeatCount,
    testing::Values(repeat_count("int32_min_wraps", INT32_MIN), repeat_count("minus_one", -1),
                    repeat_count("zero_never_runs_out", 0), repeat_count("one", 1), repeat_count("two", 2),
                    repeat_count("int32_max", INT32_MAX), repeat_not_32_bits("int32_max_plus_one", "2147483648"),
                    repeat_not_32_bits("int32_min_minus_one", "-2147483649"),
                    repeat_not_32_bits("twenty_digits", "99999999999999999999")),
    row_name);

// ---- conversions in texts, and console lines ---------------------------------

TEST(HostileText, ConversionsInDescriptionsActionNamesAndDataStayText) {
    const auto fip_lines = [&](int id, const std::string &description, int action) {
        return "\tFIP ID: " + std::to_string(id) + "\n\t\tDescription: " + description +
               "\n\t\tEnabled: no\n\t\tAction ID: " + std::to_string(action) + "\n\t\tRepeat Count: 0\n";
    };
    expect_row({"conversions",
                {"conversions"},
                cat({"console: [0] armed hostile FIP 3 (%n%s%d%x%p %%): action 1 \"%n%s action\", repeat 1, "
                     "data 7 bytes\n",
                     "  comparator: FIP 3 data=%n%s%p\n", "  handler: FIP 3\n", "check: 1\n",
                     "Total number of Actions for hostile: 2\n", "\tAction ID: 1 -> %n%s action\n",
                     "\tAction ID: 2 -> second\n", "Total number of Fault injection points for hostile: 4\n",
                     fip_lines(1, "__dummy_entry_\"hostile\"", 0), fip_lines(2, "a point with a free action", 0),
                     fip_lines(3, "%n%s%d%x%p %%", 1), fip_lines(4, "a point bound to action 2", 2), no_blobs}),
                "<murn_ctl> armed hostile FIP 3: action 1, repeat 1, with data" + evaluated(3, "%n%s%d%x%p %%")});
}

class ConsoleLine : public testing::TestWithParam<Row> {};

TEST_P(ConsoleLine, IsRefusedWhole) {
    expect_row(GetParam());
}

Row overlong(const std::string &row, std::size_t bytes) {
    return {row, {"console_line", std::to_string(bytes)},
            console_refusal("line longer than 4096 bytes") + no_blobs, ""};
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleLine,
                         testing::Values(overlong("one_byte_over", 4097), overlong("one_mebibyte", 1u << 20),
                                         overlong("sixteen_mebibytes", 16u << 20)),
                         row_name);

// ---- allocation failures ----------------------------------------------------------

// One operation's allocations, each made to fail in turn: what the
// operation returned, that FIP 2 is as before, and that nothing was leaked.
std::string failing(const std::string &op, const std::vector<std::string> &outcomes) {
    std::string out = op + ": " + std::to_string(outcomes.size()) + " allocations\n";
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        out += "  allocation " + std::to_string(k + 1) + " fails: " + outcomes[k] +
               "    fip 2: enabled=0 action=0 repeat=0 data=(none)\n"
               "    blocks left behind 0, tracked blocks unchanged\n";
    }
    return out;
}

TEST(AllocationFailure, AtEveryAllocationLeavesNothingBehind) {
    const std::string report_refused = "result 0, variable null\n";
    const std::string no_memory = "result 3, variable null\n";
    expect_row({"alloc_failures",
                {"alloc_failures"},
                cat({failing("fip_show", {report_refused}), failing("fip_show_xml", {report_refused}),
                     failing("fip_show_modules", {report_refused}), failing("show hostile", {no_memory, no_memory}),
                     failing("modules", {no_memory, no_memory}),
                     failing("enable hostile 2 action=1 repeat=2 data=payload",
                             {no_memory,
                              "result 1, variable written\n    reply: error: no tracked memory for 8 bytes of data\n"}),
                     failing("disable hostile 2", {no_memory}), failing("handler hostile", {no_memory}),
                     failing("frob", {no_memory}), no_blobs}),
                // each successful arming logs once: the uncounted run of the enable
                "<murn_ctl> armed hostile FIP 2: action 1, repeat 2, with data"
                "<murn_ctl> disarmed hostile FIP 2"});
}

// ---- the log path -----------------------------------------------------------------

// Whatever stands at the log path, or however /log is missing, every other
// operation gives the results it gives with the log open.
std::string without_log_out(bool log_open) {
    return cat({"log open: ", log_open ? "yes\n" : "no\n", "init nosuch: 1\n",
                "enable: blob kept by the caller (live)\n", "show nosuch: 0, variable kept\n",
                "enable: blob held by the FIP\n", "  comparator: FIP 2 data=\n", "  handler: FIP 2\n", "check: 1\n",
                "show hostile: 1472, first line: Total number of Actions for hostile: 2\n",
                "console: [0] armed hostile FIP 2 (a point with a free action): action 2 \"second\", repeat 1, "
                "data 5 bytes\n",
                "console: [0] disarmed hostile FIP 2 (a point with a free action)\n", no_blobs});
}

struct LogPathCase {
    const char *name;
    std::function<void(const std::string &path, const std::string &victim)> plant;  // null: nothing planted
    std::function<bool()> in_namespace;                                              // null: the machine's /log
};

std::ostream &operator<<(std::ostream &os, const LogPathCase &c) {
    return os << c.name;
}

class LogPath : public testing::TestWithParam<LogPathCase> {};

TEST_P(LogPath, RefusedLogChangesNoResult) {
    const LogPathCase &c = GetParam();
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to plant files under /log or for a private mount namespace";
    }
    const std::string victim = "/log/murn-hostile-victim-" + std::to_string(getpid()) + "-" + c.name;
    ClientOptions options;
    if (c.plant) {
        std::ofstream(victim) << "precious";
        options.before_start = [&](pid_t pid) {
            c.plant(log_path(pid), victim);
        };
    }
    options.in_child_namespace = c.in_namespace;
    const ClientRun run = run_client("hostile_client", {"without_log"}, options);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.out, without_log_out(false));
    if (c.plant) {
        EXPECT_EQ(read_file(victim).value_or("<gone>"), "precious");
        std::remove(victim.c_str());
    } else {
        EXPECT_FALSE(run.log.has_value());  // the machine's /log saw nothing
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogPath,
    testing::Values(
        LogPathCase{"symbolic_link",
                    [](const std::string &path, const std::string &victim) {
                        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
                    },
                    nullptr},
        LogPathCase{"hard_link",
                    [](const std::string &path, const std::string &victim) {
                        ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
                    },
                    nullptr},
        LogPathCase{"directory",
                    [](const std::string &path, const std::string &) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
                    nullptr},
        LogPathCase{"fifo",
                    [](const std::string &path, const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    nullptr},
        LogPathCase{"file_of_another_user",
                    [](const std::string &path, const std::string &) {
                        std::ofstream(path) << "someone else's";
                        ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
                    },
                    nullptr},
        LogPathCase{"missing_log_directory", nullptr, enter_root_without_log},
        LogPathCase{"read_only_log_directory", nullptr, mount_read_only_log}),
    [](const testing::TestParamInfo<LogPathCase> &param) { return std::string(param.param.name); });

TEST(LogPath, OpenLogHoldsTheDiagnosticsOfTheSameRun) {
    expect_row({"open", {"without_log"}, without_log_out(true),
                diagnostic("fip_module_init", "Can't recognize module nosuch") +
                    diagnostic("fip_enable", "Can't recognize module nosuch") +
                    diagnostic("fip_show", "Failed find module with name: nosuch") +
                    evaluated(2, "a point with a free action") +
                    "<murn_ctl> armed hostile FIP 2: action 2, repeat 1, with data" +
                    "<murn_ctl> disarmed hostile FIP 2"});
}

// ---- the control socket -------------------------------------------------------------

const std::string has_handler = "[0] module alpha has a user-input handler\n";

struct SocketCase {
    const char *name;
    std::vector<std::string> steps;  // console_peer's
    std::string out;                 // after the greeting; "" when the peer gets none
    bool greeted = true;
    bool other_user = false;
};

std::ostream &operator<<(std::ostream &os, const SocketCase &c) {
    return os << c.name;
}

const std::string kib_of_x(1024, 'x');

class SocketPeer : public testing::TestWithParam<SocketCase> {};

TEST_P(SocketPeer, CostsTheServerNothing) {
    const SocketCase &c = GetParam();
    std::optional<OtherUser> other;
    if (c.other_user) {
        if (const std::optional<std::string> why = OtherUser::unavailable()) {
            GTEST_SKIP() << *why;
        }
        other.emplace(std::vector<std::string>{"console_peer"});
        ASSERT_EQ(other->error(), "");
    }
    TempDir dir(0755);
    const std::string path = dir / "ctl.sock";
    Background server("console_client", {"serve", path});
    ASSERT_TRUE(server.wait_for("serving " + path + "\n")) << server.output();
    const std::string greeting = "[0] murn console of process " + std::to_string(server.pid()) + "\n";

    ClientOptions options;
    if (other) {
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        options = other->options();
    }
    std::vector<std::string> steps = c.steps;
    steps.insert(steps.begin(), path);
    const ClientRun peer = run_client("console_peer", steps, options);
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    EXPECT_EQ(peer.out, (c.greeted ? greeting : "") + c.out);

    // the server still answers, and ends with nothing armed and nothing held
    const ClientRun next = run_client("console_peer", {path, "recv", "send:handler alpha\\n", "recv"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out, greeting + has_handler);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.output(), "serving " + path +
                                   "\nstopped; socket removed\n"
                                   "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
                                   "alpha 2: enabled=0 action=0 repeat=0 data=(none)\n"
                                   "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
                                   "tracked blocks: 0 live, 0 bad frees\n");
    if (c.other_user) {
        EXPECT_EQ(server.log(),
                  "<murn_ctl> refused peer uid " + std::to_string(OtherUser::uid) + " pid " + std::to_string(peer.pid));
    } else {
        EXPECT_EQ(server.log(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketPeer,
    testing::Values(
        // turned away before anything it sends is read
        SocketCase{"peer_of_another_user",
                   {"send?:enable alpha 2 action=1\\n", "recv", "eof"},
                   "[2] error: refused: peer is of another user\neof\n",
                   false,
                   true},
        SocketCase{"overlong_line",
                   {"recv", "send:" + std::string(4097, 'x') + "\\nhandler alpha\\n", "recv", "recv"},
                   "[1] error: line longer than 4096 bytes\n" + has_handler},
        // 4 MiB without a line break: one refusal, the rest skipped
        SocketCase{"endless_line",
                   {"recv", "repeat:4096:" + kib_of_x, "send:\\nhandler alpha\\n", "recv", "recv"},
                   "[1] error: line longer than 4096 bytes\n" + has_handler},
        SocketCase{"endless_line_then_hang_up", {"recv", "repeat:4096:" + kib_of_x, "close"}, ""},
        // the half-sent command never runs
        SocketCase{"hang_up_mid_command", {"recv", "send:enable alpha 2 action=1 repeat=1 data=x", "close"}, ""},
        // hanging up with hundreds of replies unread
        SocketCase{"hang_up_mid_reply", {"repeat:300:show alpha\\n", "close"}, "", false}),
    [](const testing::TestParamInfo<SocketCase> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace murn::test
