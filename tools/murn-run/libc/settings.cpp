// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/common/libc_list.hpp"
#include "tools/murn-run/start_lines.hpp"

namespace murn::libc {

namespace {

std::atomic<bool> live_functions[MURN_LIBC_FUNCTION_COUNT];
std::atomic<bool> startup{false};

void mark(std::string_view name) noexcept {
    for (int f = 0; f < MURN_LIBC_FUNCTION_COUNT; ++f) {
        if (run::libc_function_names[f] == name) {
            live_functions[f].store(true, std::memory_order_relaxed);
        }
    }
}

}  // namespace

void read_settings() noexcept {
    const char *list = std::getenv(run::libc_list_variable);
    const bool all = list == nullptr || std::strcmp(list, "all") == 0;
    for (std::atomic<bool> &f : live_functions) {
        f.store(all, std::memory_order_relaxed);
    }
    for (std::string_view rest = all ? "" : list; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        mark(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    const char *from_load = std::getenv(run::libc_startup_variable);
    startup.store(from_load != nullptr && std::strcmp(from_load, "1") == 0, std::memory_order_release);
}

bool live(murn_libc_function function) noexcept {
    return live_functions[function].load(std::memory_order_relaxed);
}

bool from_startup() noexcept {
    return startup.load(std::memory_order_acquire);
}

}  // namespace murn::libc
