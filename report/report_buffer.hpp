// SPDX-License-Identifier: MIT
// Report buffers: their capacities, their hand-over, and the one way every
// report appends its lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace murn {

// Worst-case widths of the report lines (a decimal takes at most 11
// characters, a name 63, a description 127), so well-formed records always fit.
inline constexpr std::int64_t report_bytes_per_action = 93;
inline constexpr std::int64_t report_bytes_per_fip = 240;
inline constexpr std::int64_t report_bytes_fixed = 326;
inline constexpr std::int64_t list_bytes_per_module = 164;
inline constexpr std::int64_t list_bytes_fixed = 108;

// Capacity of a module report (and of the XML entry) for the two counts, or 0
// when it is below 1 or beyond the int32 result the operations return: then
// nothing is allocated. Computed in 64 bits so that no count wraps it into a
// small positive size.
std::int32_t module_report_capacity(std::int32_t num_actions, std::int32_t num_fips) noexcept;

// Capacity of the module list for that many root records, or 0 as above.
std::int32_t module_list_capacity(std::size_t records) noexcept;

// Allocates a zero-filled buffer of capacity bytes and stores its address,
// null included, in *out at once; returns it.
char *hand_over_buffer(std::int32_t capacity, char **out) noexcept;

// A text being appended to a buffer line by line. Each line starts where the
// text ends and is cut so that the text and its NUL stay within the capacity,
// exactly as if the text were measured again before every line; the length is
// tracked instead, which keeps a report of n lines linear in n.
class ReportText {
public:
    // buffer holds a NUL-terminated text within its capacity (a fresh
    // zero-filled buffer holds the empty one).
    ReportText(char *buffer, std::size_t capacity) noexcept;

    void append(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));

    // Further lines would add nothing.
    bool full() const noexcept { return capacity_ - length_ <= 1; }

    std::size_t length() const noexcept { return length_; }

private:
    char *buffer_;
    std::size_t capacity_;
    std::size_t length_;
};

// Precision that prints a text field of this size and not a byte past it,
// even when the field holds no NUL.
inline constexpr int field_width(std::size_t field_size) noexcept {
    return static_cast<int>(field_size);
}

}  // namespace murn
