// SPDX-License-Identifier: MIT
// murn-run's own exit statuses besides the program's, which murn-sweep
// reads back.
#pragma once

namespace murn::run {

// The program exited 0, but a start-up line was refused when its module was
// initialised, or never ran because no module of its name was.
inline constexpr int unarmed_status = 125;

}  // namespace murn::run
