// SPDX-License-Identifier: MIT
// Addressing a FIP by module name and id, the same for arming and disarming.
#pragma once

#include <cstdint>

#include "murn.h"

namespace murn {

// The record that FIP id of module designates: the one at index id - 1 from
// the module's first record, if it carries that id. Null when the module is
// unknown (diagnosed under operation's name), the id lies outside 1..num_fips
// or the record carries another id (both silent).
fip_entry_t *addressed_fip(const char *operation, const char *module, std::int32_t fip_id) noexcept;

}  // namespace murn
