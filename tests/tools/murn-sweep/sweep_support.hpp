// SPDX-License-Identifier: MIT
// What the sweep's tests share: murn-sweep started as the target runs it
// (through the emulator's murn-run where there is one), the scratch
// directories it leaves, and the report's tables and sections.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/background.hpp"
#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"

#ifndef MURN_TEST_EMULATOR
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {

// Time enough for any run of sweep_client on a loaded machine or under an
// emulator: only the hung run waits it out.
inline const std::string run_timeout = "4000";

// A crash must reach the kernel's default action, not a sanitizer's report.
inline std::vector<std::string> sweep_env(const std::vector<std::string> &extra) {
    std::vector<std::string> env = run_env(extra);
    for (const std::string name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const auto given = std::find_if(env.begin(), env.end(),
                                        [&](const std::string &entry) { return entry.starts_with(name + "="); });
        const char *inherited = std::getenv(name.c_str());
        const std::string value = given != env.end() ? given->substr(name.size() + 1)
                                  : inherited != nullptr ? inherited : "";
        const std::string entry = name + "=" + (value.empty() ? "" : value + ":") + "handle_segv=0";
        if (given != env.end()) {
            *given = entry;
        } else {
            env.push_back(entry);
        }
    }
    return env;
}

// murn-sweep starts murn-run itself: on a target run under an emulator,
// through a script that starts murn-run under the emulator.
inline std::vector<std::string> murn_run_option(const TempDir &dir) {
    const std::string emulator = MURN_TEST_EMULATOR;
    if (emulator.empty()) {
        return {};
    }
    const std::string script = dir / "murn-run";
    std::ofstream(script) << "#!/bin/sh\nexec " << emulator << " " << client_path("murn-run") << " \"$@\"\n";
    chmod(script.c_str(), 0755);
    return {"--murn-run", script};
}

struct Sweep {
    TempDir dir;
    ClientOptions client;

    Sweep() { client.env = sweep_env({"TMPDIR=" + dir.path()}); }

    std::vector<std::string> args(std::vector<std::string> options, const std::vector<std::string> &program_args = {},
                                  const std::string &program = "sweep_client") {
        const std::vector<std::string> runner = murn_run_option(dir);
        options.insert(options.begin(), runner.begin(), runner.end());
        options.push_back("--");
        const std::vector<std::string> words = program_command(program, program_args);
        options.insert(options.end(), words.begin(), words.end());
        return options;
    }

    ClientRun run(const std::vector<std::string> &options, const std::vector<std::string> &program_args = {}) {
        return run_client("murn-sweep", args(options, program_args), client);
    }

    // The scratch directories murn-sweep left in TMPDIR.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.path().c_str())) {
            while (const dirent *entry = readdir(d)) {
                if (std::string(entry->d_name).starts_with("murn-sweep.")) {
                    names.emplace_back(entry->d_name);
                }
            }
            closedir(d);
        }
        return names;
    }
};

inline std::string collapsed(const std::string &line) {
    std::istringstream in(line);
    std::string out;
    for (std::string word; in >> word;) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The rows of the report's table whose heading has `column` (the line per
// FIP has "sites", the line per run "occasion"), blanks collapsed.
inline std::vector<std::string> table_rows(const std::string &out, const std::string &column = " occasion ") {
    std::istringstream in(out);
    std::vector<std::string> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("FIP ") && !inside && rows.empty() && line.find(column) != std::string::npos) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            rows.push_back(collapsed(line));
        }
    }
    return rows;
}

inline std::string section(const std::string &out, const std::string &heading) {
    const std::size_t at = out.find(heading);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = out.find("\n\n", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace murn::test
