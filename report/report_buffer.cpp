// SPDX-License-Identifier: MIT
#include "report_buffer.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace murn {

namespace {

std::int32_t fitting_capacity(std::int64_t capacity) noexcept {
    if (capacity < 1 || capacity > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(capacity);
}

}  // namespace

std::int32_t module_report_capacity(std::int32_t num_actions, std::int32_t num_fips) noexcept {
    return fitting_capacity(std::int64_t{num_actions} * report_bytes_per_action +
                            std::int64_t{num_fips} * report_bytes_per_fip + report_bytes_fixed);
}

std::int32_t module_list_capacity(std::size_t records) noexcept {
    if (records > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return fitting_capacity(static_cast<std::int64_t>(records) * list_bytes_per_module + list_bytes_fixed);
}

char *hand_over_buffer(std::int32_t capacity, char **out) noexcept {
    char *buffer = static_cast<char *>(std::calloc(static_cast<std::size_t>(capacity), 1));
    *out = buffer;
    return buffer;
}

ReportText::ReportText(char *buffer, std::size_t capacity) noexcept
    : buffer_(buffer), capacity_(capacity), length_(strnlen(buffer, capacity)) {}

void ReportText::append(const char *format, ...) noexcept {
    // With one byte of room a line could only rewrite the NUL already there.
    if (full()) {
        return;
    }
    char *end = buffer_ + length_;
    const std::size_t room = capacity_ - length_;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(end, room, format, args);
    va_end(args);
    // Measuring only the new line gives the length a full measurement would:
    // the text before it holds no NUL. The formatter's own count is not used,
    // as it counts what was cut too.
    length_ += strnlen(end, room);
    if (length_ == capacity_) {
        // only a failed conversion leaves no NUL: the text stays terminated
        buffer_[--length_] = '\0';
    }
}

}  // namespace murn
