// SPDX-License-Identifier: MIT
// commands_client, whose module cb is initialised through
// murn_ctl_module_init: run with console commands (murn_ctl_exec), or
// serving its control socket (reaching FIP 2 every 2 ms meanwhile) to
// murnctl and raw peers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"

namespace murn::test {

// Runs the commands (and the client's own "!..." steps) through murn_ctl_exec.
inline ClientRun exec_commands(const std::vector<std::string> &commands) {
    std::vector<std::string> args = {"exec"};
    args.insert(args.end(), commands.begin(), commands.end());
    ClientRun run = run_client("commands_client", args);
    EXPECT_EQ(run.exit_code, 0) << "signal " << run.signal << "\nstderr:\n" << run.err;
    return run;
}

class ServedCommands : public testing::Test {
protected:
    // Starts serving, with the environment entries given.
    void serve(const std::vector<std::string> &env = {}) {
        server = std::make_unique<Background>("commands_client", std::vector<std::string>{"serve", path}, env);
        ASSERT_TRUE(server->wait_for("serving " + path + "\n")) << server->output();
    }

    ClientRun murnctl(std::vector<std::string> words) {
        words.insert(words.begin(), {"-s", path});
        return run_client("murnctl", words);
    }

    // What console_peer printed doing the steps.
    std::string peer(std::vector<std::string> steps) {
        steps.insert(steps.begin(), path);
        const ClientRun run = run_client("console_peer", steps);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }

    std::string greeting() const { return "[0] murn console of process " + std::to_string(server->pid()) + "\n"; }

    TempDir dir;
    const std::string path = dir / "ctl.sock";
    std::unique_ptr<Background> server;
};

}  // namespace murn::test
