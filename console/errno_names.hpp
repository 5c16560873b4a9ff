// SPDX-License-Identifier: MIT
// errno values by their names, for the errno action's errno= option.
#pragma once

#include <optional>
#include <string_view>

namespace murn::ctl {

// The value of a standard E* name, or nullopt.
std::optional<int> errno_named(std::string_view name) noexcept;

// The usual name of a value, or empty for a value without one.
std::string_view errno_name(int value) noexcept;

}  // namespace murn::ctl
