// SPDX-License-Identifier: MIT
// The values of the console's name=value options, read from their text
// exactly: digits only (no sign, blank or junk), and within their range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace murn::ctl {

// Decimal, 0 ..= max.
std::optional<std::uint64_t> decimal_value(std::string_view text, std::uint64_t max = UINT64_MAX) noexcept;

// Decimal, or hexadecimal after "0x"; 0 ..= UINTPTR_MAX.
std::optional<std::uintptr_t> address_value(std::string_view text) noexcept;

// A percentage above 0 and at most 100 with up to 4 decimals ("12.5"), in
// millionths (125000).
std::optional<std::uint32_t> percent_millionths(std::string_view text) noexcept;

// The inverse, for replies: millionths as the shortest percentage text.
struct PercentText {
    char text[16];
};
PercentText percent_text(std::uint32_t millionths) noexcept;

}  // namespace murn::ctl
