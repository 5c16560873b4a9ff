// SPDX-License-Identifier: MIT
#include "addressing.hpp"

#include "log/diagnostic.hpp"
#include "registry/record_access.hpp"
#include "registry/registry.hpp"
#include "registry/section_walk.hpp"

namespace murn {

fip_entry_t *addressed_fip(const char *operation, const char *module, std::int32_t fip_id) noexcept {
    fip_root_t *root = fip_find_module(module);
    if (root == nullptr) {
        log_diagnostic(operation, "Can't recognize module %s", printable(module));
        return nullptr;
    }
    if (fip_id < 1 || fip_id > relaxed_load(root->num_fips) || root->fip_start == nullptr) {
        return nullptr;
    }
    fip_entry_t *fip = entry_at(*root, fip_id - 1);
    return relaxed_load(fip->id) == fip_id ? fip : nullptr;
}

}  // namespace murn
