// SPDX-License-Identifier: MIT
// What murn-run's tests share: murn-run started around a program as the
// target runs them, its result with the program's own debug log (read and
// removed), and a directory of files written for a case.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

namespace murn::test {

// murn-run OPTIONS -- PROGRAM STEPS.
inline std::vector<std::string> murn_run_args(const std::vector<std::string> &options,
                                              const std::vector<std::string> &steps,
                                              const std::string &program = "run_client") {
    std::vector<std::string> args = options;
    args.push_back("--");
    const std::vector<std::string> words = program_command(program, steps);
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// Removes the debug logs of the programs that printed their ids in `out`
// with the step "pid" (murn-run's program, its children); the first one's
// text, if any.
inline std::optional<std::string> take_program_logs(const std::string &out) {
    std::optional<std::string> first;
    bool named = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("pid ")) {
            const std::string path = log_path(static_cast<pid_t>(std::stoi(line.substr(4))));
            if (!named) {
                first = read_file(path);
                named = true;
            }
            unlink(path.c_str());
        }
    }
    return first;
}

// A run of murn-run with the program's own debug log (murn-run's process is
// not the program's): the program prints its id with the step "pid".
struct RunResult {
    ClientRun run;
    std::string err;  // own_lines(run.err)
    std::optional<std::string> log;
};

// murn-run ARGS, the one in `image_dir` or else the one beside the runner.
inline RunResult murn_run_words(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                                const std::string &image_dir = {}) {
    ClientOptions client_options;
    client_options.env = run_env(env);
    client_options.image_dir = image_dir;
    RunResult r{run_client("murn-run", args, client_options), {}, {}};
    r.err = own_lines(r.run.err);
    r.log = take_program_logs(r.run.out);
    return r;
}

inline RunResult murn_run(const std::vector<std::string> &options, const std::vector<std::string> &steps,
                          const std::vector<std::string> &env = {}, const std::string &program = "run_client") {
    return murn_run_words(murn_run_args(options, steps, program), env);
}

// The output without the "pid N" line.
inline std::string without_pid(const std::string &out) {
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("pid ")) {
            kept += line + "\n";
        }
    }
    return kept;
}

class Files {
public:
    std::string write(const std::string &name, const std::string &text) {
        const std::string path = dir_ / name;
        std::ofstream(path) << text;
        return path;
    }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace murn::test
