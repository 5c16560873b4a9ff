// SPDX-License-Identifier: MIT
// The one way a line of the debug log is composed, by the library and by the
// console in it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace murn {

inline constexpr std::size_t diagnostic_size = 512;

// The sources a line names in its "<source> " tag: the library's own lines
// and the console's. Lines follow one another in the file with no separator,
// each starting with its tag.
inline constexpr const char library_source[] = "libmurn";
inline constexpr const char console_source[] = "murn_ctl";

// The debug log of process <pid>.
inline constexpr const char log_path_format[] = "/log/libmurn.%d";

// Composes "<source> <operation>: <message>", or "<source> <message>" for a
// null operation, into the zero-filled buffer, cut so that the line holds at
// most 511 characters. Returns its length.
std::size_t compose_log_line(char (&line)[diagnostic_size], const char *source, const char *operation,
                             const char *format, std::va_list args) noexcept;

// How a caller-supplied name appears in a message: "(null)" for none.
inline const char *printable(const char *name) noexcept {
    return name != nullptr ? name : "(null)";
}

}  // namespace murn
