// SPDX-License-Identifier: MIT
#include "addressing.hpp"
#include "frames.hpp"
#include "platform/thread_state.hpp"

extern "C" MURN_API void fip_enable(const char *module, int32_t fip_id, int32_t repeat_count, int32_t action_id,
                                    void *user_data) {
    fip_entry_t *fip = murn::addressed_fip("fip_enable", module, fip_id);
    if (fip == nullptr) {
        return;  // the blob stays the caller's
    }
    murn::arm(murn::this_thread(), *fip, repeat_count, action_id, user_data);
}

extern "C" MURN_API void fip_disable(const char *module, int32_t fip_id) {
    fip_entry_t *fip = murn::addressed_fip("fip_disable", module, fip_id);
    if (fip == nullptr) {
        return;
    }
    murn::disarm(murn::this_thread(), *fip);
}
