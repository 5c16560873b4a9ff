// SPDX-License-Identifier: MIT
#include <atomic>

#include "addressing.hpp"
#include "blob_hold.hpp"
#include "firing.hpp"
#include "record_lock.hpp"
#include "registry/record_access.hpp"

namespace {

// The record owns its blob from the moment it is stored: the hand-over is an
// exchange, so racing arms and disarms release each blob exactly once. It is
// made under the record's lock with the other arming fields, so an evaluation
// sees one arming's count together with that arming's blob. Returns the blob
// the record let go of, when it is the caller's to release: not while an
// evaluation in flight may still use it, and not when handed the blob it
// already holds, which the record keeps.
void *hand_over_blob(fip_entry_t &fip, void *blob) noexcept {
    void *previous = std::atomic_ref<void *>(fip.user_data).exchange(blob, std::memory_order_acq_rel);
    if (previous == nullptr || previous == blob || murn::defer_release(fip, previous)) {
        return nullptr;
    }
    return previous;
}

}  // namespace

extern "C" MURN_API void fip_enable(const char *module, int32_t fip_id, int32_t repeat_count, int32_t action_id,
                                    void *user_data) {
    fip_entry_t *fip = murn::addressed_fip("fip_enable", module, fip_id);
    if (fip == nullptr) {
        return;  // the blob stays the caller's
    }
    murn::note_own_change(fip);
    void *previous = nullptr;
    {
        const murn::LockGuard lock(murn::record_lock(fip));
        murn::relaxed_store(fip->enabled, 1);
        if (murn::relaxed_load(fip->action_fixed) == 0) {
            murn::relaxed_store(fip->action_id, action_id);
        }
        murn::relaxed_store(fip->repeat_count, repeat_count);
        previous = hand_over_blob(*fip, user_data);
    }
    murn::release_blob(previous);
}

extern "C" MURN_API void fip_disable(const char *module, int32_t fip_id) {
    fip_entry_t *fip = murn::addressed_fip("fip_disable", module, fip_id);
    if (fip == nullptr) {
        return;
    }
    murn::note_own_change(fip);
    void *previous = nullptr;
    {
        const murn::LockGuard lock(murn::record_lock(fip));
        murn::relaxed_store(fip->enabled, 0);
        previous = hand_over_blob(*fip, nullptr);
    }
    murn::release_blob(previous);
}
