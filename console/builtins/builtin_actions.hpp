// SPDX-License-Identifier: MIT
// The built-in actions' handlers and rows.
#pragma once

#include "fip_state.hpp"

namespace murn::ctl {

// The handler of a built-in action's row.
fip_action_fn builtin_handler(Builtin action) noexcept;

}  // namespace murn::ctl
