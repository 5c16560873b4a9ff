// SPDX-License-Identifier: MIT
// Registry operations used inside the library.
#pragma once

#include <cstdint>

#include "murn.h"
#include "module_table.hpp"
#include "platform/lock.hpp"

namespace murn {

// The lookup every operation that names a module uses: the first root record
// in section order whose name matches over at most 64 characters, null for no
// match or a null name. Served from a name index built on first use.
fip_root_t *fip_find_module(const char *name) noexcept;

// Sets num_fips of every walked root record (fip_init's work).
void count_all_modules() noexcept;

// A module's table as one fip_module_init stored it: an evaluation or a
// report never pairs one initialisation's table with another's count.
ModuleTable module_table(fip_root_t &root) noexcept;

// The locks a forked child must find free, for the library's fork handlers:
// module initialisation's, then the name index's.
Mutex &module_init_lock() noexcept;
Mutex &name_index_lock() noexcept;

}  // namespace murn
