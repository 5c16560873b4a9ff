// SPDX-License-Identifier: MIT
// The one way every operation of the library composes and writes a
// diagnostic line.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "log_line.hpp"

namespace murn {

// Composes "<libmurn> <operation>: <message>" into the zero-filled buffer,
// cut so that the line holds at most 511 characters. Returns its length.
std::size_t compose_diagnostic(char (&line)[diagnostic_size], const char *operation, const char *format,
                               std::va_list args) noexcept;

// Composes a diagnostic line in a buffer of the caller's own and writes it,
// while a log is open; composes nothing while none is.
void log_diagnostic(const char *operation, const char *format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

}  // namespace murn
