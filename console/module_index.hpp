// SPDX-License-Identifier: MIT
// How the console finds a module by name: the library's name index, in the
// console library's own copy (libmurn.so's instance is not exported). Both
// are built from the same root section, whose names never change at run
// time, so both find the same record for every name: the first in section
// order that matches over 64 characters.
#pragma once

#include <cstddef>

#include "murn.h"

namespace murn::ctl {

// The root record that `name` names, or null. Lock-free once the index is
// built (at the first call, under the index's own lock); no allocation after.
fip_root_t *find_module(const char *name) noexcept;

// Held while the index is built, for the console's fork handlers.
void hold_module_index() noexcept;
void release_module_index() noexcept;

}  // namespace murn::ctl
