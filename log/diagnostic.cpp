// SPDX-License-Identifier: MIT
#include "diagnostic.hpp"

#include "debug_log.hpp"

namespace murn {

// Taking the array by reference makes the compiler reject a buffer of another size; va_start and
// va_end stay with the caller.
std::size_t compose_diagnostic(char (&line)[diagnostic_size], const char *operation, const char *format,
                               std::va_list args) noexcept {
    return compose_log_line(line, library_source, printable(operation), format, args);
}

void log_diagnostic(const char *operation, const char *format, ...) noexcept {
    // This look takes no lock, so the log may close before the write; write_debug_log then looks
    // again under its hold and drops the line.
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
