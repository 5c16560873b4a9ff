// SPDX-License-Identifier: MIT
// Steps shared by the operations that report on one module.
#pragma once

#include <cstdint>

#include "murn.h"

namespace murn {

// The module's root record; null for a name no record carries (a null name
// included), after writing the operation's diagnostic for it.
fip_root_t *find_reported_module(const char *operation, const char *module) noexcept;

// A buffer of the module report's capacity, handed over to the caller.
struct ModuleBuffer {
    fip_root_t *root = nullptr;
    char *text = nullptr;        // null when nothing was handed over
    std::int32_t capacity = 0;   // 0 when nothing was handed over
};

// The steps the module report and the XML entry share: the lookup (with the
// operation's diagnostic), the capacity from the counts as the record holds
// them now, and the zero-filled buffer stored in *out (null included) once
// there is a capacity to allocate.
ModuleBuffer hand_over_module_buffer(const char *operation, const char *module, char **out) noexcept;

}  // namespace murn
