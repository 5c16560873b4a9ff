// SPDX-License-Identifier: MIT
// libmurn.so calls the comparator, then the handler, of one evaluation on
// one thread; the handler learns nothing of the module. So the comparator
// leaves the FIP it let through in a thread-local slot as its last step
// (after the client's comparator, which may evaluate other FIPs), and the
// handler takes it on entry, before anything it calls can evaluate again.
// A signal handler whose evaluation falls between the two could overwrite
// the slot: the handler then finds another FIP's id there and runs nothing.
#include "occasion.hpp"

#include "builtins.hpp"
#include "counters.hpp"
#include "module_registry.hpp"
#include "platform/atomic_fields.hpp"
#include "table_lifetime.hpp"
#include "triggers.hpp"

namespace murn::ctl {

namespace {

struct Occasion {
    FipState *fip;
    bool armed;  // counted in hits, to be counted in fired
};

constinit thread_local Occasion current{nullptr, false};

std::int32_t client_verdict(fip_comparator_fn comparator, std::int32_t fip_id, const char *module,
                            std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4,
                            void *user_data) noexcept {
    return comparator != nullptr ? comparator(fip_id, module, arg1, arg2, arg3, arg4, user_data) : 0;
}

}  // namespace

std::int32_t occasion_verdict(ModuleState *state, std::int32_t fip_id, const char *module, std::uintptr_t arg1,
                              std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept {
    const ClientComparator client = state != nullptr ? client_comparator_of(*state) : ClientComparator{};
    if (!client.table) {
        return 1;  // not a module of ours: nothing to run its client's code with
    }
    FipState *fip = fip_id >= 1 && fip_id <= state->fip_count ? &state->fips[fip_id - 1] : nullptr;
    // Occasions of a disarmed record (fip_action) or of an id without a
    // state meet the client's comparator alone.
    if (fip == nullptr || relaxed_load(fip->record->enabled) == 0) {
        const std::int32_t verdict = client_verdict(client.comparator, fip_id, module, arg1, arg2, arg3, arg4, user_data);
        if (verdict == 0) {
            current = Occasion{fip, false};
        }
        return verdict;
    }
    count(*fip, fip->hits);
    Triggers triggers;
    load_triggers(fip->options, triggers);
    if (!filters_pass(triggers, arg1, arg2, arg3, arg4)) {
        return 1;
    }
    if (const std::int32_t verdict = client_verdict(client.comparator, fip_id, module, arg1, arg2, arg3, arg4, user_data);
        verdict != 0) {
        return verdict;
    }
    if (!triggers_pass(*fip, triggers)) {
        return 1;
    }
    current = Occasion{fip, true};
    return 0;
}

std::int32_t console_comparator(std::int32_t fip_id, const char *module, std::uintptr_t arg1, std::uintptr_t arg2,
                                std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept {
    return occasion_verdict(find_module_state(module), fip_id, module, arg1, arg2, arg3, arg4, user_data);
}

FipState *take_occasion(std::int32_t fip_id, bool *armed) noexcept {
    const Occasion occasion = current;
    if (occasion.fip == nullptr || occasion.fip->id != fip_id) {
        return nullptr;
    }
    if (armed != nullptr) {
        *armed = occasion.armed;
    } else if (occasion.armed) {
        count(*occasion.fip, occasion.fip->fired);
    }
    return occasion.fip;
}

std::int32_t client_action(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                           std::uintptr_t arg4, void *user_data) noexcept {
    FipState *fip = take_occasion(fip_id);
    if (fip == nullptr) {
        return 0;
    }
    const fip_action_fn handler = client_handler_of(*fip->module, relaxed_load(fip->record->action_id));
    return handler != nullptr ? handler(fip_id, arg1, arg2, arg3, arg4, user_data) : 0;
}

}  // namespace murn::ctl
