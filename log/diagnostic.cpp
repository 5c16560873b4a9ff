// SPDX-License-Identifier: MIT
#include "diagnostic.hpp"

#include <cstdio>
#include <cstring>

#include "debug_log.hpp"

namespace murn {

std::size_t compose_diagnostic(char (&line)[diagnostic_size], const char *operation, const char *format,
                               std::va_list args) noexcept {
    std::memset(line, 0, sizeof line);
    int prefix = std::snprintf(line, sizeof line, "<libmurn> %s: ", printable(operation));
    if (prefix < 0) {
        prefix = 0;
    }
    const std::size_t n = static_cast<std::size_t>(prefix) < sizeof line - 1 ? static_cast<std::size_t>(prefix)
                                                                              : sizeof line - 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(line + n, sizeof line - n, format, args);
#pragma GCC diagnostic pop
    return std::strlen(line);
}

void log_diagnostic(const char *operation, const char *format, ...) noexcept {
    if (!debug_log_open()) {
        return;  // nothing is composed that nobody writes
    }
    char line[diagnostic_size];
    std::va_list args;
    va_start(args, format);
    compose_diagnostic(line, operation, format, args);
    va_end(args);
    write_debug_log(line);
}

}  // namespace murn
