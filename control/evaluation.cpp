#include <atomic>
#include <cstdint>

#include "log/diagnostic.hpp"
#include "record_lock.hpp"
#include "registry/record_access.hpp"
#include "registry/registry.hpp"
#include "registry/section_walk.hpp"

namespace {

enum class Caller { injection_point, direct };

// The handler of the first action row whose id is the FIP's action id; that
// row decides even when its handler is null.
fip_action_fn action_handler(fip_root_t &root, std::int32_t action_id) noexcept {
    const std::int32_t rows = murn::relaxed_load(root.num_actions);
    const fip_action_t *actions = murn::relaxed_load(root.actions);
    if (actions == nullptr) {
        return nullptr;
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        if (actions[i].id == action_id) {
            return actions[i].handler;
        }
    }
    return nullptr;
}

// Takes one firing from the repeat count (0: no limit; any other value counts
// down, wrapping at the 32-bit bounds, and the FIP disarms when it reaches 0).
// It is taken before the handler runs, under the record's lock, so a FIP armed
// for N firings fires at most N times however many threads reach it at once.
// No firing is taken when the arming changed since the comparator saw its user
// data, nor for an injection point whose FIP was disarmed meanwhile (another
// thread took its last firing): a firing always belongs to one arming.
bool take_firing(fip_entry_t &fip, Caller caller, const void *user_data) noexcept {
    const murn::LockGuard lock(murn::record_lock(&fip));
    if (caller == Caller::injection_point && murn::relaxed_load(fip.enabled) == 0) {
        return false;
    }
    if (murn::relaxed_load(fip.user_data) != user_data) {
        return false;
    }
    const std::int32_t count = murn::relaxed_load(fip.repeat_count);
    if (count != 0) {
        const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) - 1u);
        murn::relaxed_store(fip.repeat_count, left);
        if (left == 0) {
            murn::relaxed_store(fip.enabled, 0);
        }
    }
    return true;
}

std::int32_t evaluate(const char *module, fip_entry_t *fip, std::uintptr_t arg1, std::uintptr_t arg2,
                      std::uintptr_t arg3, std::uintptr_t arg4, Caller caller) noexcept {
    if (fip == nullptr) {
        return 0;
    }
    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        murn::log_diagnostic("fip_action", "Can't recognize module %s", murn::printable(module));
        return 0;
    }
    const fip_action_fn handler = action_handler(*root, murn::relaxed_load(fip->action_id));
    if (handler == nullptr) {
        return 0;
    }
    const std::int32_t id = murn::relaxed_load(fip->id);
    const int width = static_cast<int>(murn::description_size);
    murn::log_diagnostic("fip_action", "FIP ID %d (%.*s) is being evaluated for trigger", id, width,
                         fip->description);
    void *user_data = std::atomic_ref<void *>(fip->user_data).load(std::memory_order_acquire);
    // A module without a comparator accepts every occasion of its handlers.
    const fip_comparator_fn comparator = murn::relaxed_load(root->comparator);
    if (comparator != nullptr && comparator(id, module, arg1, arg2, arg3, arg4, user_data) != 0) {
        murn::log_diagnostic("fip_action", "FIP ID %d (%.*s) rejected by comparator", id, width, fip->description);
        return 0;
    }
    if (!take_firing(*fip, caller, user_data)) {
        return 0;
    }
    return handler(id, arg1, arg2, arg3, arg4, user_data);
}

}  // namespace

extern "C" MURN_API int32_t fip_action(const char *module, fip_entry_t *fip, uintptr_t arg1, uintptr_t arg2,
                                       uintptr_t arg3, uintptr_t arg4) {
    return evaluate(module, fip, arg1, arg2, arg3, arg4, Caller::direct);
}

extern "C" MURN_API int32_t fip_check_and_process_impl(const char *module, int32_t fip_id, uintptr_t arg1,
                                                       uintptr_t arg2, uintptr_t arg3, uintptr_t arg4) {
    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        return 0;
    }
    for (fip_entry_t &fip : murn::fip_records(*root)) {
        if (murn::relaxed_load(fip.enabled) == 0 || murn::relaxed_load(fip.id) != fip_id) {
            continue;
        }
        if (evaluate(module, &fip, arg1, arg2, arg3, arg4, Caller::injection_point) == 1) {
            return 1;
        }
    }
    return 0;
}
