#include <atomic>

#include "addressing.hpp"
#include "firing.hpp"
#include "mtrack.h"
#include "record_lock.hpp"
#include "registry/record_access.hpp"

namespace {

// The record owns its blob from the moment it is stored: the hand-over is an
// exchange, so racing arms and disarms release each blob exactly once. It is
// made under the record's lock with the other arming fields, so an evaluation
// sees one arming's count together with that arming's blob. The blob is
// released after the lock: mtrack_free is the platform's and may take time.
void *exchange_user_data(fip_entry_t &fip, void *blob) noexcept {
    return std::atomic_ref<void *>(fip.user_data).exchange(blob, std::memory_order_acq_rel);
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
        previous = exchange_user_data(*fip, user_data);
    }
    // Handed the blob it already holds, the record keeps it.
    if (previous != nullptr && previous != user_data) {
        mtrack_free(previous);
    }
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
        previous = exchange_user_data(*fip, nullptr);
    }
    if (previous != nullptr) {
        mtrack_free(previous);
    }
}
