// SPDX-License-Identifier: MIT
// The root records the process walks once this library is loaded: those of
// the walked root section, copied, and then libc's own (registry/
// record_walk.hpp asks for them). The copies are where libmurn.so and the
// console keep the modules' tables from then on; the records of the FIPs
// stay the images' own, so the injection points see every arming.
#pragma once

namespace murn::libc {

// Whether libc is among the walked records: false when the program
// declares a module named libc itself, whose name would find its records.
bool module_walked() noexcept;

}  // namespace murn::libc
