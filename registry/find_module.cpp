// SPDX-License-Identifier: MIT
// libmurn.so's module lookup, through its name index.
#include "control/armed_counts.hpp"
#include "name_index.hpp"
#include "registry.hpp"

namespace murn {

namespace {

// The armed counts (control/armed_counts.cpp) are seeded with the index and
// share its storage: in static storage beside a small table, in its mapping
// otherwise.
alignas(16) unsigned char small_counts[armed_counts_size(NameIndex::static_roots)];
constinit NameIndex name_index({armed_counts_size, small_counts, seed_armed_counts});

}  // namespace

Mutex &name_index_lock() noexcept {
    return name_index.build_lock();
}

fip_root_t *fip_find_module(const char *name) noexcept {
    return name_index.find(name);
}

}  // namespace murn
