// SPDX-License-Identifier: MIT
// The filter caller=OBJECT: only occasions whose arg4, the address of the
// code that made the call (murn-run --libc's FIPs pass it there), lies in
// the loaded object OBJECT, named by its file name, its path or its soname.
// The object is looked up at each occasion, so that one loaded after the
// arming counts too.
#pragma once

#include <cstdint>
#include <string_view>

namespace murn::ctl {

bool caller_in_object(std::uintptr_t address, const char *object) noexcept;

// The name as an arming keeps it: one copy per name for the process's life
// (evaluations read it without a lock at any time); null without memory.
const char *interned_object_name(std::string_view name) noexcept;

}  // namespace murn::ctl
