// SPDX-License-Identifier: MIT
// Connections of the control socket: faults armed with scope=session go when
// their connection closes, however it closes; murnctl --hold keeps one open
// until interrupted; a client idle for the limit is hung up, and one beyond
// the limit of clients is told how many there are and how idle.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "served_commands.hpp"

namespace murn::test {
namespace {

// The served client; each case sets MURN_CTL_IDLE_MS as it needs.
class ConsoleSessions : public ServedCommands {
protected:
    // A FIP of cb as stats tells it: "armed" or "disarmed", the word
    // before its counters.
    std::string fip(int id = 3) {
        const std::string out = murnctl({"stats", "cb"}).out;
        const std::size_t at = out.find("FIP " + std::to_string(id) + " ");
        const std::size_t counters = out.find(" hits=", at);
        if (at == std::string::npos || counters == std::string::npos) {
            return out;
        }
        const std::size_t from = out.rfind(' ', counters - 1) + 1;
        return out.substr(from, counters - from);
    }

    // Until the FIP is disarmed, or 10 s passed; its state then.
    std::string once_disarmed(int id = 3) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string state = fip(id);
        while (state != "disarmed" && std::chrono::steady_clock::now() < deadline) {
            usleep(10000);
            state = fip(id);
        }
        return state;
    }
};

const std::string held = "armed cb FIP 3 (another free point): action 4 \"fail\", no repeat limit, until this "
                         "connection closes\n";

TEST_F(ConsoleSessions, SessionFaultsGoWhenTheirClientIsKilled) {
    serve();
    Background holder("murnctl", {"--hold", "-s", path, "enable", "cb", "3", "action=fail", "scope=session"});
    ASSERT_TRUE(holder.wait_for(held)) << holder.output();
    EXPECT_EQ(fip(), "armed");
    EXPECT_EQ(holder.stop(SIGKILL), -1);
    EXPECT_EQ(once_disarmed(), "disarmed");
    EXPECT_EQ(server->stop(), 0);
    EXPECT_NE(server->log()->find("<murn_ctl> armed cb FIP 3: action 4, repeat 0, for session 1<murn_ctl> disarmed cb "
                                  "FIP 3: session 1 ended"),
              std::string::npos)
        << *server->log();
}

// However the connection ends: hung up by its client, with a partial line
// or a wait in flight, or by the console's stopping.
TEST_F(ConsoleSessions, SessionFaultsGoHoweverTheConnectionEnds) {
    serve();
    const std::string arm = "send:enable cb 3 action=fail scope=session\\n";
    EXPECT_EQ(peer({"recv", arm, "recv", "close"}), greeting() + "[0] " + held);
    EXPECT_EQ(once_disarmed(), "disarmed");
    EXPECT_EQ(peer({"recv", arm, "recv", "send:disable cb", "close"}), greeting() + "[0] " + held);
    EXPECT_EQ(once_disarmed(), "disarmed");
    EXPECT_EQ(peer({"recv", arm, "recv", "send:wait cb 2 timeout=60000\\n", "close"}), greeting() + "[0] " + held);
    EXPECT_EQ(once_disarmed(), "disarmed");
    EXPECT_EQ(peer({"recv", "send:apply - 1\\nenable cb 3 action=fail scope=session\\n", "recv", "close"}),
              greeting() + "[0] line 1: " + held + "applied 1 line\n");
    EXPECT_EQ(once_disarmed(), "disarmed");
    TempDir marks;
    std::thread holding([&] { peer({"recv", arm, "recv", "touch:" + (marks / "armed"), "eof"}); });
    while (access((marks / "armed").c_str(), F_OK) != 0) {
        usleep(2000);
    }
    EXPECT_EQ(server->stop(), 0);
    holding.join();
    const std::string &log = server->log().value_or("");
    std::size_t ended = 0;
    for (std::size_t at = log.find("disarmed cb FIP 3: session "); at != std::string::npos;
         at = log.find("disarmed cb FIP 3: session ", at + 1)) {
        ++ended;
    }
    EXPECT_EQ(ended, 5u) << log;
}

// Only what the session still owns goes: an arming since, by another
// client without scope=session, takes the FIP away from it.
TEST_F(ConsoleSessions, AnotherArmingTakesTheFipFromTheSession) {
    serve();
    TempDir marks;
    std::thread holding([&] {
        peer({"recv", "send:enable cb 3 action=fail scope=session\n", "recv",
              "send:enable cb 2 action=fail scope=session\n", "recv", "touch:" + (marks / "armed"),
              "wait:" + (marks / "taken"), "close"});
    });
    while (access((marks / "armed").c_str(), F_OK) != 0) {
        usleep(2000);
    }
    EXPECT_EQ(murnctl({"enable", "cb", "3", "action=fail", "repeat=5"}).exit_code, 0);
    close(open((marks / "taken").c_str(), O_CREAT | O_WRONLY, 0600));
    holding.join();
    EXPECT_EQ(once_disarmed(2), "disarmed");  // the session is over
    EXPECT_EQ(fip(3), "armed");
    EXPECT_EQ(server->stop(), 0);
}

// --hold: the reply first, then the connection held past the idle limit
// (its keep-alive lines are commands) until SIGTERM or SIGINT, exit 0; a
// refused command is not held.
TEST_F(ConsoleSessions, HoldKeepsTheConnectionUntilInterrupted) {
    serve({"MURN_CTL_IDLE_MS=1500"});
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Background holder("murnctl", {"--hold", "-s", path, "enable", "cb", "3", "action=fail", "scope=session"});
        ASSERT_TRUE(holder.wait_for(held)) << holder.output();
        if (sig == SIGTERM) {
            usleep(2000 * 1000);  // longer than the idle limit
        }
        EXPECT_EQ(fip(), "armed");
        EXPECT_EQ(holder.stop(sig), 0);
        EXPECT_EQ(holder.output(), held);
        EXPECT_EQ(once_disarmed(), "disarmed");
    }
    const ClientRun refused = murnctl({"--hold", "enable", "cb", "9", "action=fail"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "error: FIP id 9 out of range 1..4 of module cb\n");
    const ClientRun lonely = murnctl({"--hold"});
    EXPECT_EQ(lonely.exit_code, 2);
    EXPECT_TRUE(lonely.err.starts_with("murnctl: --hold needs a command\n")) << lonely.err;
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(ConsoleSessions, IdleClientsAreHungUpAfterTheSetting) {
    // A limit well above the pauses between complete lines: under valgrind
    // on a loaded machine a 200 ms pause took longer than a 300 ms limit.
    serve({"MURN_CTL_IDLE_MS=1000"});
    const std::string hung_up = "[2] error: hung up: no complete command within 1000 ms\n";
    // nothing sent; a partial line trickling in counts as nothing
    EXPECT_EQ(peer({"recv", "recv", "eof"}), greeting() + hung_up + "eof\n");
    EXPECT_EQ(peer({"recv", "send:s", "sleep:250", "send:t", "sleep:250", "send:a", "recv", "eof"}),
              greeting() + hung_up + "eof\n");
    // complete lines, each within the limit, keep a client past it; so does
    // a wait that outlasts it
    EXPECT_EQ(peer({"recv", "send:\\n", "recv", "sleep:400", "send:\\n", "recv", "sleep:400", "send:\\n", "recv",
                    "sleep:400", "send:wait cb 3 timeout=1500\\n", "recv", "send:\\n", "recv"}),
              greeting() + "[0] [0] [0] " +
                  "[1] error: cb FIP 3 did not reach fired=1 within 1500 ms (hits=0 fired=0 paused=0); it is disarmed: nothing counts until it is armed\n[0] ");
    EXPECT_EQ(server->stop(), 0);
    EXPECT_NE(server->log()->find(" idle for 1000 ms"), std::string::npos) << *server->log();
}

// MURN_CTL_IDLE_MS is read when serving starts: milliseconds, 0 for none;
// anything else makes murn_ctl_serve fail with EINVAL.
TEST(ConsoleIdleSetting, MalformedValuesAreRefused) {
    for (const char *value : {"", "x", "-1", "1.5", "60s", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        TempDir dir;
        ClientOptions options;
        options.env = {std::string("MURN_CTL_IDLE_MS=") + value};
        const ClientRun run = run_client("console_client", {"serve", dir / "ctl.sock"}, options);
        EXPECT_EQ(run.out, "serve: Invalid argument\n");
    }
}

TEST_F(ConsoleSessions, ABusyConsoleSaysHowManyAndHowIdle) {
    serve({"MURN_CTL_IDLE_MS=0"});
    TempDir marks;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&, i] {
            peer({"recv", "send:wait cb 3 timeout=60000\\n", "touch:" + (marks / std::to_string(i)), "eof"});
        });
    }
    for (int i = 0; i < 8; ++i) {
        while (access((marks / std::to_string(i)).c_str(), F_OK) != 0) {
            usleep(2000);
        }
    }
    // Once the server has read the eight waits, none is idle.
    const std::string busy = "[2] error: refused: 8 clients connected already, none of them idle (no idle limit)\neof\n";
    std::string refused = peer({"recv", "eof"});
    for (int tries = 0; refused != busy && tries < 100; ++tries) {
        EXPECT_TRUE(refused.starts_with("[2] error: refused: 8 clients connected already, the longest idle for "))
            << refused;
        usleep(20000);
        refused = peer({"recv", "eof"});
    }
    EXPECT_EQ(refused, busy);
    EXPECT_EQ(server->stop(), 0);
    for (std::thread &t : waiters) {
        t.join();
    }
}

}  // namespace
}  // namespace murn::test
