// SPDX-License-Identifier: MIT
// Whether the dynamic loader will preload a library into a program: not
// into a statically linked one (there is no loader) nor into one it runs in
// secure mode (set-user-ID or set-group-ID for another user or group, where
// it ignores LD_PRELOAD). A script is judged by its interpreter.
#pragma once

#include <optional>
#include <string>

namespace murn::run {

// The reason the program cannot take a preloaded library, or nullopt (also
// for a program that cannot be found or read: running it says why).
std::optional<std::string> unreachable_by_preload(const std::string &program);

}  // namespace murn::run
