// SPDX-License-Identifier: MIT
#include "addressing.hpp"
#include "frames.hpp"
#include "log/diagnostic.hpp"
#include "platform/thread_state.hpp"
#include "registry/registry.hpp"

namespace {

// The record an arming or disarming names; an unknown module is diagnosed
// under the operation's name, a bad id is silent.
fip_entry_t *addressed_fip(const char *operation, const char *module, std::int32_t fip_id) noexcept {
    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        murn::log_diagnostic(operation, "Can't recognize module %s", murn::printable(module));
        return nullptr;
    }
    return murn::fip_by_id(*root, fip_id);
}

}  // namespace

extern "C" MURN_API void fip_enable(const char *module, int32_t fip_id, int32_t repeat_count, int32_t action_id,
                                    void *user_data) {
    fip_entry_t *fip = addressed_fip("fip_enable", module, fip_id);
    if (fip == nullptr) {
        return;  // the blob stays the caller's
    }
    murn::arm(murn::this_thread(), *fip, repeat_count, action_id, user_data);
}

extern "C" MURN_API void fip_disable(const char *module, int32_t fip_id) {
    fip_entry_t *fip = addressed_fip("fip_disable", module, fip_id);
    if (fip == nullptr) {
        return;
    }
    murn::disarm(murn::this_thread(), *fip);
}
