// SPDX-License-Identifier: MIT
#include "backtraces_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "tools/common/backtrace_lines.hpp"

namespace murn::sweep {

namespace {

struct Records {
    long program = 0;
    std::vector<ThreadTrace> whole;
    long dump_threads = 0;  // of the first dump
};

Records records_of(const std::string &path) {
    Records out;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != run::backtraces_header) {
        return out;
    }
    ThreadTrace current;
    bool open = false;
    while (std::getline(in, line)) {
        const std::string_view text = line;
        long pid = 0;
        long tid = 0;
        long threads = 0;
        int signal = 0;
        int code = 0;
        unsigned long long address = 0;
        if (std::sscanf(line.c_str(), "program %ld", &pid) == 1) {
            out.program = pid;
        } else if (std::sscanf(line.c_str(), "crash %ld %ld %d %d %llx", &pid, &tid, &signal, &code, &address) == 5) {
            current = ThreadTrace{pid, tid, true, signal, code, static_cast<std::uintptr_t>(address), {}, {}};
            open = true;
        } else if (std::sscanf(line.c_str(), "dump %ld %ld %ld", &pid, &tid, &threads) == 3) {
            current = ThreadTrace{pid, tid, false, 0, 0, 0, {}, {}};
            open = true;
            if (out.dump_threads == 0) {
                out.dump_threads = threads;
            }
        } else if (std::sscanf(line.c_str(), "thread %ld %ld", &pid, &tid) == 2) {
            current = ThreadTrace{pid, tid, false, 0, 0, 0, {}, {}};
            open = true;
        } else if (open && std::sscanf(line.c_str(), "frame %llx", &address) == 1) {
            current.frames.push_back(static_cast<std::uintptr_t>(address));
        } else if (open && text.starts_with("map ")) {
            current.load_map.append(text.substr(4)).push_back('\n');
        } else if (open && line == "end") {
            out.whole.push_back(std::move(current));
            open = false;
        }
    }
    return out;
}

}  // namespace

void read_backtraces(const std::string &path, Ending &ending) {
    Records records = records_of(path);
    ending.program_pid = records.program;
    for (ThreadTrace &trace : records.whole) {
        if (trace.pid == records.program) {
            ending.traces.push_back(std::move(trace));
        }
    }
}

bool dump_complete(const std::string &path) {
    const Records records = records_of(path);
    long written = 0;
    for (const ThreadTrace &trace : records.whole) {
        written += !trace.crash && trace.pid == records.program ? 1 : 0;
    }
    return records.dump_threads > 0 && written >= records.dump_threads;
}

}  // namespace murn::sweep
