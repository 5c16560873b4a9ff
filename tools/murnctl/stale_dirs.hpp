// SPDX-License-Identifier: MIT
// A served process that is killed cannot remove its DIR/<pid>/ directory:
// murnctl -l takes such leftovers away.
#pragma once

#include <string>

namespace murn::ctl {

// Removes each DIR/<pid>/ under base (a base of this user's own, private)
// whose process is gone: a directory of this user, private, holding nothing
// but a socket named ctl.sock that no one listens on, or nothing at all.
// Everything else stays. No symbolic link is followed.
void remove_stale_dirs(const std::string &base);

}  // namespace murn::ctl
