// SPDX-License-Identifier: MIT
#include "option_values.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "console/builtins/fip_state.hpp"

namespace murn::ctl {

namespace {

// from_chars takes a leading '-' for signed types only; the callers' types
// are unsigned, and a '+' or blank is no digit either.
template <typename T>
std::optional<T> digits(std::string_view text, int base) noexcept {
    T value = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // from_chars succeeds on a numeric prefix: "12x" gives 12 and stops at the x, so the whole
    // text must be used up. A number too large for T comes back as an error.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> decimal_value(std::string_view text, std::uint64_t max) noexcept {
    const std::optional<std::uint64_t> value = digits<std::uint64_t>(text, 10);
    return value && *value <= max ? value : std::nullopt;
}

std::optional<std::uintptr_t> address_value(std::string_view text) noexcept {
    // from_chars does not take the "0x" itself, so it is cut off: "0x1F" gives 31. A bare "0x"
    // falls through to the decimal reading, which refuses the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return digits<std::uintptr_t>(text.substr(2), 16);
    }
    return digits<std::uintptr_t>(text, 10);
}

std::optional<std::uint32_t> percent_millionths(std::string_view text) noexcept {
    const std::size_t point = text.find('.');
    // Without a point, substr takes the whole text. ".5" is refused, since its whole part is
    // empty.
    const std::optional<std::uint64_t> whole = decimal_value(text.substr(0, point), 100);
    if (!whole) {
        return std::nullopt;
    }
    std::uint64_t fraction = 0;
    if (point != std::string_view::npos) {
        const std::string_view decimals = text.substr(point + 1);
        const std::optional<std::uint64_t> value = decimal_value(decimals);
        // "12." fails for having no digits after the point, "1.50000" for having five.
        if (!value || decimals.size() > 4) {
            return std::nullopt;
        }
        fraction = *value;
        // Pads to four decimals by the digits written, not by the value: "12.5" gives 5000 and
        // "12.05" gives 500, so the results are 125000 and 120500.
        for (std::size_t i = decimals.size(); i < 4; ++i) {
            fraction *= 10;
        }
    }
    // Four decimals of a percent are millionths.
    const std::uint64_t millionths = *whole * (prob_scale / 100) + fraction;
    // Catches what the cap on the whole part lets by, such as "100.0001", and zero in any
    // spelling.
    if (millionths == 0 || millionths > prob_scale) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(millionths);
}

PercentText percent_text(std::uint32_t millionths) noexcept {
    PercentText out{};
    int n = std::snprintf(out.text, sizeof out.text, "%u.%04u", static_cast<unsigned>(millionths / 10000),
                          static_cast<unsigned>(millionths % 10000));
    // Trimming stops at the point, which keeps the zeros of the whole part: 1000000 goes from
    // "100.0000" to "100." and then "100", and 120500 becomes "12.05".
    while (n > 0 && out.text[n - 1] == '0') {
        out.text[--n] = '\0';
    }
    if (n > 0 && out.text[n - 1] == '.') {
        out.text[--n] = '\0';
    }
    return out;
}

}  // namespace murn::ctl
