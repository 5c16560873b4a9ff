// SPDX-License-Identifier: MIT
// Registry operations used inside the library.
#pragma once

#include "murn.h"

namespace murn {

// The lookup every operation that names a module uses: the first root record
// in section order whose name matches over at most 64 characters, null for no
// match or a null name. Served from a name index built on first use.
fip_root_t *fip_find_module(const char *name) noexcept;

// Sets num_fips of every walked root record.
void count_all_modules() noexcept;

}  // namespace murn
