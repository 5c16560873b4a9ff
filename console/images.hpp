// SPDX-License-Identifier: MIT
// The loaded objects that carry a root section, and which of them the
// library walks: the console's "images" command.
#pragma once

#include "reply.hpp"

namespace murn::ctl {

// Appends one line per loaded object that defines the root section's bounds,
// in load order, with its module names; the one whose section the process's
// bounds resolve to is marked walked, each other one hidden with the reason.
void describe_images(Reply &reply) noexcept;

}  // namespace murn::ctl
