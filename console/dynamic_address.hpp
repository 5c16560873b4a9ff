// SPDX-License-Identifier: MIT
// An address of a loaded object's dynamic section (DT_STRTAB, DT_SYMTAB,
// ...): glibc relocates those in place; the vDSO's stay relative to its base.
#pragma once

#include <cstdint>

namespace murn::ctl {

inline std::uintptr_t dynamic_address(std::uintptr_t base, std::uintptr_t value) noexcept {
    return value < base ? base + value : value;
}

}  // namespace murn::ctl
