// SPDX-License-Identifier: MIT
#include "log_line.hpp"

#include <cstdio>
#include <cstring>

namespace murn {

// Writes the tag, then the message straight behind it in the same buffer, so a longer prefix
// leaves less room for the message.
std::size_t compose_log_line(char (&line)[diagnostic_size], const char *source, const char *operation,
                             const char *format, std::va_list args) noexcept {
    std::memset(line, 0, sizeof line);
    int prefix = operation != nullptr ? std::snprintf(line, sizeof line, "<%s> %s: ", source, operation)
                                      : std::snprintf(line, sizeof line, "<%s> ", source);
    if (prefix < 0) {
        prefix = 0;
    }
    // snprintf returns the length it wanted, not what it stored: a wanted 600 becomes 511, leaving
    // the message one byte, for its terminator.
    const std::size_t n = static_cast<std::size_t>(prefix) < sizeof line - 1 ? static_cast<std::size_t>(prefix)
                                                                              : sizeof line - 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(line + n, sizeof line - n, format, args);
#pragma GCC diagnostic pop
    // Measured in the buffer, because vsnprintf's result can exceed what was stored or be
    // negative.
    return std::strlen(line);
}

}  // namespace murn
