// SPDX-License-Identifier: MIT
// Addressing a FIP of a module by its id, the same for arming, disarming and
// the console's checks.
#pragma once

#include <cstdint>

#include "murn.h"

namespace murn {

// The record that FIP id of the module designates: the one at index id - 1
// from the module's first record, if it carries that id. Null when the id
// lies outside 1..num_fips, the module has no records, or the record carries
// another id.
fip_entry_t *fip_by_id(fip_root_t &root, std::int32_t fip_id) noexcept;

}  // namespace murn
