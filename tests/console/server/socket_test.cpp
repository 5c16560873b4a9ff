// SPDX-License-Identifier: MIT
// The control socket: a client process serves it while peer processes talk
// to it byte for byte — well-formed, pipelined, overlong, garbage, cut off
// mid-line, several at once, and of another user.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/background.hpp"
#include "support/socket_files.hpp"
#include "support/client_process.hpp"
#include "support/isolation.hpp"
#include "support/other_user.hpp"
#include "support/private_dirs.hpp"

namespace murn::test {
namespace {

const std::string alpha_report_idle =
    "Total number of Actions for alpha: 3\n"
    "\tAction ID: 1 -> fail\n"
    "\tAction ID: 2 -> short \"write\"\n"
    "\tAction ID: 5 -> no handler\n"
    "Total number of Fault injection points for alpha: 3\n"
    "\tFIP ID: 1\n\t\tDescription: __dummy_entry_\"alpha\"\n\t\tEnabled: no\n\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 2\n\t\tName: free_point\n\t\tDescription: a point with a free action\n\t\tEnabled: no\n"
    "\t\tAction ID: 0\n\t\tRepeat Count: 0\n"
    "\tFIP ID: 3\n\t\tName: fixed_point\n\t\tDescription: a point bound to action 2\n\t\tEnabled: no\n"
    "\t\tAction ID: 2\n\t\tRepeat Count: 0\n";

const std::string has_handler = "[0] module alpha has a user-input handler\n";

// A serving console_client and the framing of what its peers get.
class ControlSocket : public testing::Test {
protected:
    void SetUp() override { start(dir.path()); }

    void start(const std::string &in) {
        path = in + "/ctl.sock";
        server = std::make_unique<Background>("console_client", std::vector<std::string>{"serve", path});
        ASSERT_TRUE(server->wait_for("serving " + path + "\n")) << server->output();
    }

    std::string greeting() const {
        return "[0] murn console of process " + std::to_string(server->pid()) + "\n";
    }

    // Runs a peer with the steps and returns what it printed.
    std::string peer(std::vector<std::string> steps, const ClientOptions &options = {}) {
        steps.insert(steps.begin(), path);
        const ClientRun run = run_client("console_peer", steps, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        last_peer = run.pid;
        return run.out;
    }

    TempDir dir{0755};
    std::string path;
    std::unique_ptr<Background> server;
    std::atomic<pid_t> last_peer{0};  // peers run on several threads at once
};

TEST_F(ControlSocket, AnswersEachLineInOrder) {
    EXPECT_EQ(peer({"recv", "send:show alpha\\n", "recv"}), greeting() + "[0] " + alpha_report_idle);
    // several lines in one write, and a line split over several writes
    EXPECT_EQ(peer({"recv", "send:handler alpha\\nshow nosuch\\nfrob\\n", "recv", "recv", "recv", "send:hand",
                    "send:ler al", "send:pha\\r\\n", "recv"}),
              greeting() + has_handler + "[1] error: unknown module 'nosuch'\n" +
                  "[1] error: unknown command 'frob' (try help)\n" + has_handler);
    EXPECT_EQ(peer({"recv", "send:\\n", "recv", "send:enable alpha 2 action=1 repeat=1 data=via socket\\n", "recv"}),
              greeting() + "[0] " +
                  "[0] armed alpha FIP 2 (a point with a free action): action 1 \"fail\", repeat 1, data 11 bytes\n");
    EXPECT_EQ(server->stop(), 0);
    EXPECT_EQ(server->output(), "serving " + path +
                                    "\nstopped; socket removed\n"
                                    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
                                    "alpha 2: enabled=1 action=1 repeat=1 data=via socket\n"
                                    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
                                    "tracked blocks: 1 live, 0 bad frees\n");
    EXPECT_EQ(server->log(), "<murn_ctl> armed alpha FIP 2: action 1, repeat 1, with data");
}

TEST_F(ControlSocket, BadInputCostsNothing) {
    const std::string line_4096 = "handler alpha" + std::string(4096 - 13, ' ');
    // a line of exactly the limit runs; one byte more is refused and skipped
    // up to its line break, and the next line runs
    EXPECT_EQ(peer({"recv", "send:" + line_4096 + "\\n", "recv", "send:" + line_4096 + " \\nhandler alpha\\n", "recv",
                    "recv"}),
              greeting() + has_handler + "[1] error: line longer than 4096 bytes\n" + has_handler);
    // "\r\n" ends a line as "\n" does, on the socket as in murn_ctl_exec
    EXPECT_EQ(peer({"recv", "send:" + line_4096 + "\\r\\n", "recv", "send:" + line_4096 + " \\r\\nhandler alpha\\r\\n",
                    "recv", "recv"}),
              greeting() + has_handler + "[1] error: line longer than 4096 bytes\n" + has_handler);
    EXPECT_EQ(peer({"recv", "repeat:20000:x", "send:\\nhandler alpha\\n", "recv", "recv"}),
              greeting() + "[1] error: line longer than 4096 bytes\n" + has_handler);
    // control bytes, NUL included, and bytes that are no text at all
    EXPECT_EQ(peer({"recv", "send:\\x01\\x02\\xff\\x00junk\\nshow\\x00alpha\\n\\xff\\xfe\\xfd\\nhandler alpha\\n", "recv",
                    "recv", "recv", "recv"}),
              greeting() + "[1] error: control byte \\x01 at column 1\n" +
                  "[1] error: control byte \\x00 at column 5\n" +
                  "[1] error: unknown command '\\xff\\xfe\\xfd' (try help)\n" + has_handler);
    // a NUL in a command that runs on the client's worker: the worker gets
    // every byte of the line
    EXPECT_EQ(peer({"recv", "send:wait alpha 2\\x00 fired=1\\n", "recv"}),
              greeting() + "[1] error: control byte \\x00 at column 13\n");
    // hanging up mid-line, or with replies unread, leaves nothing behind
    EXPECT_EQ(peer({"recv", "send:enable alpha 2 action=1 repe", "close"}), greeting());
    EXPECT_EQ(peer({"repeat:300:show alpha\\n", "close"}), "");
    EXPECT_EQ(peer({"send:enable alpha 2 action=1", "close"}), "");
    EXPECT_EQ(peer({"recv", "send:show alpha\\n", "recv"}), greeting() + "[0] " + alpha_report_idle);
    EXPECT_EQ(server->stop(), 0);
    EXPECT_EQ(server->output(), "serving " + path +
                                    "\nstopped; socket removed\n"
                                    "alpha 1: enabled=0 action=0 repeat=0 data=(none)\n"
                                    "alpha 2: enabled=0 action=0 repeat=0 data=(none)\n"
                                    "alpha 3: enabled=0 action=2 repeat=0 data=(none)\n"
                                    "tracked blocks: 0 live, 0 bad frees\n");
    EXPECT_EQ(server->log(), "");
}

TEST_F(ControlSocket, ServesEightClientsAtOnceAndTurnsAwayTheNinth) {
    TempDir marks;
    std::vector<std::string> outputs(8);
    std::vector<std::thread> holders;
    for (int i = 0; i < 8; ++i) {
        holders.emplace_back([&, i] {
            outputs[i] = peer({"recv", "touch:" + (marks / std::to_string(i)), "wait:" + (marks / "go"),
                               "send:handler alpha\\n", "recv"});
        });
    }
    for (int i = 0; i < 8; ++i) {
        while (access((marks / std::to_string(i)).c_str(), F_OK) != 0) {
            usleep(5000);
        }
    }
    // told how many are connected and how long the longest of them has waited
    const std::string refused = peer({"recv", "eof"});
    const std::string head = "[2] error: refused: 8 clients connected already, the longest idle for ";
    const std::string tail = " s (idle clients are hung up after 60.0 s)\neof\n";
    ASSERT_TRUE(refused.starts_with(head) && refused.ends_with(tail)) << refused;
    const std::string seconds = refused.substr(head.size(), refused.size() - head.size() - tail.size());
    EXPECT_LT(std::stod(seconds), 60.0) << refused;
    close(open((marks / "go").c_str(), O_CREAT | O_WRONLY, 0600));
    for (std::thread &t : holders) {
        t.join();
    }
    for (const std::string &out : outputs) {
        EXPECT_EQ(out, greeting() + has_handler);
    }
    // the slots come back when their clients leave
    EXPECT_EQ(peer({"recv", "send:handler alpha\\n", "recv"}), greeting() + has_handler);
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ControlSocket, PeerOfAnotherUserIsTurnedAway) {
    if (const std::optional<std::string> why = OtherUser::unavailable()) {
        GTEST_SKIP() << *why;
    }
    const OtherUser other({"console_peer"});
    ASSERT_EQ(other.error(), "");
    // the socket's own mode keeps the other user from connecting at all
    EXPECT_EQ(peer({"recv"}, other.options()), "connect: Permission denied\n");
    // with the mode widened, the peer check turns it away before reading
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(peer({"send?:enable alpha 2 action=1\\n", "recv", "eof"}, other.options()),
              "[2] error: refused: peer is of another user\neof\n");
    const pid_t refused = last_peer;
    EXPECT_EQ(peer({"recv", "send:show alpha\\n", "recv"}), greeting() + "[0] " + alpha_report_idle);
    EXPECT_EQ(server->stop(), 0);
    EXPECT_NE(server->output().find("alpha 2: enabled=0 action=0 repeat=0 data=(none)\n"), std::string::npos);
    EXPECT_EQ(server->log(),
              "<murn_ctl> refused peer uid " + std::to_string(OtherUser::uid) + " pid " + std::to_string(refused));
}

TEST(ControlSocketFork, ChildLeavesTheParentsServerAlone) {
    TempDir dir;
    const ClientRun run = run_client("console_client", {"fork_child", dir / "parent.sock"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "child: no server of its own\nparent still serves: yes\nparent's socket after stop: removed\n");
}

// A child forked without exec holds none of the server's sockets: a client
// the parent drops sees its end of file at once, while the child lives on.
TEST(ControlSocketFork, ChildClosesTheListenerAndTheConnections) {
    TempDir dir;
    const std::string path = dir / "ctl.sock";
    const std::string connected = dir / "connected";
    const std::string child_report = dir / "child";
    Background server("console_client", {"fork_holder", path, connected, child_report});
    ASSERT_TRUE(server.wait_for("serving " + path + "\n")) << server.output();
    Background peer("console_peer", {path, "recv", "touch:" + connected, "eof"});
    ASSERT_TRUE(server.wait_for("stopped\n")) << server.output();
    // the child stays 30 s: well past this
    EXPECT_TRUE(peer.wait_for("eof\n", 0, std::chrono::seconds(10))) << peer.output();
    std::optional<std::string> held;
    // written once, in one write; read until it is whole
    for (int tries = 0; tries < 3000 && !(held = read_file(child_report)).value_or("").ends_with('\n'); ++tries) {
        usleep(10000);
    }
    EXPECT_EQ(held.value_or("(no report)"), "child holds 0 sockets\n");
    EXPECT_EQ(server.stop(), 0) << server.output();
}

// The default path: DIR/<pid>/ctl.sock under $XDG_RUNTIME_DIR/murn or
// /tmp/murn-<uid>, and what the console refuses to build on.
struct DefaultPathCase {
    const char *name;
    // Lays out the runtime directory `runtime` before the client with this pid starts.
    std::function<void(const std::string &runtime, pid_t pid)> plant;
    bool use_runtime;  // XDG_RUNTIME_DIR names it (else it is empty)
    const char *out;   // "@" stands for the runtime directory
};

std::ostream &operator<<(std::ostream &os, const DefaultPathCase &c) {
    return os << c.name;
}

std::string uid_base() {
    return "/tmp/murn-" + std::to_string(geteuid());
}

const std::string served_under_runtime =
    "base: @/murn\nbase mode: 700\nsocket mode: 600\nprocess directory mode: 700\n"
    "after stop: process directory removed\nserve again: 0\n";

std::string default_path_name(const testing::TestParamInfo<DefaultPathCase> &info) {
    return info.param.name;
}

class DefaultPath : public testing::TestWithParam<DefaultPathCase> {};

TEST_P(DefaultPath, BuildsOnlyOnPrivateDirectories) {
    const DefaultPathCase &c = GetParam();
    if (!running_as_root()) {
        GTEST_SKIP() << "plants directories of another user";
    }
    TempDir runtime;
    ClientOptions options;
    options.env.push_back("XDG_RUNTIME_DIR=" + (c.use_runtime ? runtime.path() : std::string()));
    options.before_start = [&](pid_t pid) { c.plant(runtime.path(), pid); };
    // The fallback base is made in a /tmp of the client's own.
    options.in_child_namespace = [&] { return mount_private_tmp({runtime.path()}); };
    const ClientRun run = run_client("console_client", {"serve_default"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string expected = c.out;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
        expected.replace(at, 1, runtime.path());
    }
    for (std::size_t at; (at = expected.find('%')) != std::string::npos;) {
        expected.replace(at, 1, uid_base());
    }
    EXPECT_EQ(run.out, expected);
}


// /tmp/murn-<uid> made by another user first: serving fails with EPERM, and
// the log says whose it is and what to do.
TEST(DefaultPathSquatted, LogNamesTheOwnerAndTheRemedy) {
    if (!running_as_root()) {
        GTEST_SKIP() << "plants a directory of another user";
    }
    ClientOptions options;
    options.env.push_back("XDG_RUNTIME_DIR=");
    TempDir squatter;
    ASSERT_EQ(chown(squatter.path().c_str(), OtherUser::uid, OtherUser::gid), 0);
    options.in_child_namespace = [&] { return squat_tmp_base(squatter.path()); };
    const ClientRun run = run_client("console_client", {"serve_default"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "serve: Operation not permitted\n");
    EXPECT_EQ(run.log, "<murn_ctl> cannot serve the control socket: " + squatted_base_text(OtherUser::uid));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPath,
    testing::Values(
        DefaultPathCase{"fresh_runtime_directory", [](const std::string &, pid_t) {}, true,
                        served_under_runtime.c_str()},
        DefaultPathCase{"existing_private_base",
                        [](const std::string &r, pid_t) { mkdir((r + "/murn").c_str(), 0700); }, true,
                        served_under_runtime.c_str()},
        DefaultPathCase{"stale_socket_replaced",
                        [](const std::string &r, pid_t pid) {
                            const std::string dir = r + "/murn/" + std::to_string(pid);
                            mkdir((r + "/murn").c_str(), 0700);
                            mkdir(dir.c_str(), 0700);
                            ASSERT_TRUE(make_socket_file(dir + "/ctl.sock"));
                        },
                        true, served_under_runtime.c_str()},
        DefaultPathCase{"base_open_to_others",
                        [](const std::string &r, pid_t) {
                            mkdir((r + "/murn").c_str(), 0700);
                            chmod((r + "/murn").c_str(), 0755);
                        },
                        true, "serve: Operation not permitted\n"},
        DefaultPathCase{"base_of_another_user",
                        [](const std::string &r, pid_t) {
                            mkdir((r + "/murn").c_str(), 0700);
                            static_cast<void>(chown((r + "/murn").c_str(), OtherUser::uid, OtherUser::gid));
                        },
                        true, "serve: Operation not permitted\n"},
        DefaultPathCase{"base_is_a_link",
                        [](const std::string &r, pid_t) {
                            mkdir((r + "/elsewhere").c_str(), 0700);
                            static_cast<void>(symlink("elsewhere", (r + "/murn").c_str()));
                        },
                        true, "serve: Operation not permitted\n"},
        DefaultPathCase{"base_is_a_file",
                        [](const std::string &r, pid_t) {
                            close(open((r + "/murn").c_str(), O_CREAT | O_WRONLY, 0600));
                        },
                        true, "serve: Operation not permitted\n"},
        DefaultPathCase{"process_directory_open_to_others",
                        [](const std::string &r, pid_t pid) {
                            const std::string dir = r + "/murn/" + std::to_string(pid);
                            mkdir((r + "/murn").c_str(), 0700);
                            mkdir(dir.c_str(), 0700);
                            chmod(dir.c_str(), 0777);
                        },
                        true, "serve: Operation not permitted\n"},
        DefaultPathCase{"runtime_directory_open_to_others_falls_back",
                        [](const std::string &r, pid_t) { chmod(r.c_str(), 0755); }, true,
                        "base: %\nbase mode: 700\nsocket mode: 600\nprocess directory mode: 700\n"
                        "after stop: process directory removed\nserve again: 0\n"},
        DefaultPathCase{"no_runtime_directory_falls_back", [](const std::string &, pid_t) {}, false,
                        "base: %\nbase mode: 700\nsocket mode: 600\nprocess directory mode: 700\n"
                        "after stop: process directory removed\nserve again: 0\n"}),
    default_path_name);

}  // namespace
}  // namespace murn::test
