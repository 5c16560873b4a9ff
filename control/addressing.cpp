// SPDX-License-Identifier: MIT
#include "addressing.hpp"

#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"

namespace murn {

// Finds a FIP's record by position, checking the range before touching the array and the stored id
// after: id 3 reads index 2.
fip_entry_t *fip_by_id(fip_root_t &root, std::int32_t fip_id) noexcept {
    if (fip_id < 1 || fip_id > relaxed_load(root.num_fips) || root.fip_start == nullptr) {
        return nullptr;
    }
    fip_entry_t *fip = entry_at(root, fip_id - 1);
    return relaxed_load(fip->id) == fip_id ? fip : nullptr;
}

}  // namespace murn
