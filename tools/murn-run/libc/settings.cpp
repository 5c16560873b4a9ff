// SPDX-License-Identifier: MIT
// Read once, at load. libmurn_run.so takes the hand-over variables out of
// the environment (for the program's children) when it sets up, which
// another library's constructor may bring about before this library's runs:
// a variable the environment lacks is looked for in the one the process
// started with, /proc/self/environ.
#include "settings.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "tools/common/libc_list.hpp"
#include "tools/murn-run/start_lines.hpp"

namespace murn::libc {

namespace {

std::atomic<bool> live_functions[MURN_LIBC_FUNCTION_COUNT];
std::atomic<bool> startup{false};
std::atomic<bool> read_once{false};

// Room for the longest list: every name of the table, with commas.
constexpr std::size_t value_size = 2048;

struct Value {
    char text[value_size] = {};
    bool found = false;
};

// NAME's value in the environment the process started with.
Value initial_value(std::string_view name) noexcept {
    Value value;
    const int fd = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return value;
    }
    char entry[value_size + 64];
    std::size_t length = 0;
    bool whole = true;  // the entry so far fits `entry`
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0 && !value.found;) {
        for (ssize_t i = 0; i < n && !value.found; ++i) {
            if (chunk[i] != '\0') {
                whole = whole && length < sizeof entry;
                if (whole) {
                    entry[length++] = chunk[i];
                }
                continue;
            }
            const std::string_view text(entry, length);
            if (whole && text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=' &&
                text.size() - name.size() - 1 < value_size) {
                std::memcpy(value.text, text.data() + name.size() + 1, text.size() - name.size() - 1);
                value.found = true;
            }
            length = 0;
            whole = true;
        }
    }
    close(fd);
    return value;
}

Value value_of(const char *name) noexcept {
    Value value;
    if (const char *now = std::getenv(name); now != nullptr && std::strlen(now) < value_size) {
        std::strcpy(value.text, now);
        value.found = true;
        return value;
    }
    return initial_value(name);
}

void mark(std::string_view name) noexcept {
    for (int f = 0; f < MURN_LIBC_FUNCTION_COUNT; ++f) {
        if (run::libc_function_names[f] == name) {
            live_functions[f].store(true, std::memory_order_relaxed);
        }
    }
}

}  // namespace

void read_settings() noexcept {
    if (read_once.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const Value list = value_of(run::libc_list_variable);
    const bool all = !list.found || std::strcmp(list.text, "all") == 0;
    for (std::atomic<bool> &f : live_functions) {
        f.store(all, std::memory_order_relaxed);
    }
    for (std::string_view rest = all ? "" : list.text; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        mark(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    const Value from_load = value_of(run::libc_startup_variable);
    startup.store(from_load.found && std::strcmp(from_load.text, "1") == 0, std::memory_order_release);
}

bool live(murn_libc_function function) noexcept {
    return live_functions[function].load(std::memory_order_relaxed);
}

bool from_startup() noexcept {
    return startup.load(std::memory_order_acquire);
}

}  // namespace murn::libc
