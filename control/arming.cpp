#include <atomic>

#include "addressing.hpp"
#include "mtrack.h"
#include "record_lock.hpp"
#include "registry/record_access.hpp"

namespace {

// The record owns its blob from the moment it is stored: the hand-over is an
// exchange, so racing arms and disarms release each blob exactly once.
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
    {
        const murn::LockGuard lock(murn::record_lock(fip));
        murn::relaxed_store(fip->enabled, 1);
        if (murn::relaxed_load(fip->action_fixed) == 0) {
            murn::relaxed_store(fip->action_id, action_id);
        }
        murn::relaxed_store(fip->repeat_count, repeat_count);
    }
    void *previous = exchange_user_data(*fip, user_data);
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
    {
        const murn::LockGuard lock(murn::record_lock(fip));
        murn::relaxed_store(fip->enabled, 0);
    }
    void *previous = exchange_user_data(*fip, nullptr);
    if (previous != nullptr) {
        mtrack_free(previous);
    }
}
