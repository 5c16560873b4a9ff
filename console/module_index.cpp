// SPDX-License-Identifier: MIT
#include "module_index.hpp"

#include "registry/name_index.hpp"

namespace murn::ctl {

namespace {

// Keeps one constant-initialised name index, usable before dynamic initialisers run, and exposes
// its build lock, to be taken and released in pairs.
constinit NameIndex module_index;

}  // namespace

fip_root_t *find_module(const char *name) noexcept {
    return module_index.find(name);
}

void hold_module_index() noexcept {
    module_index.build_lock().lock();
}

void release_module_index() noexcept {
    module_index.build_lock().unlock();
}

}  // namespace murn::ctl
