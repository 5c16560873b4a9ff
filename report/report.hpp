// Steps shared by the operations that report on one module.
#pragma once

#include <cstdint>

#include "murn.h"

namespace murn {

// The module's root record; null for a name no record carries (a null name
// included), after writing the operation's diagnostic for it.
fip_root_t *find_reported_module(const char *operation, const char *module) noexcept;

// The module report's capacity from the counts as the record holds them now;
// 0 when none can be allocated.
std::int32_t report_capacity_of(fip_root_t &root) noexcept;

}  // namespace murn
