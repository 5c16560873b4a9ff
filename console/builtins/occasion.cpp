// SPDX-License-Identifier: MIT
// libmurn.so calls the comparator, then the handler, of one evaluation on
// one thread; the handler learns nothing of the module. So the comparator
// leaves the FIP it let through in a thread-local slot as its last step
// (after the client's comparator, which may evaluate other FIPs), with what
// the arming that judged it says (its action and the actions' parameters),
// and the handler takes it on entry, before anything it calls can evaluate
// again. A signal handler whose evaluation falls between the two could
// overwrite the slot: the handler then finds another FIP's id there and runs
// nothing.
//
// An armed occasion is judged under the options of one of the console's
// changes of arming: the options' sequence, read first, must be even, and
// unchanged when the occasion is counted, last (counters.hpp); otherwise the
// console is arming the FIP again under it, and the occasion is refused,
// counted by neither arming.
#include "occasion.hpp"

#include "builtins.hpp"
#include "counters.hpp"
#include "module_registry.hpp"
#include "platform/atomic_fields.hpp"
#include "table_lifetime.hpp"
#include "triggers.hpp"

namespace murn::ctl {

namespace {

struct ThreadOccasion {
    Occasion occasion;
    bool counting = false;  // inside an occasion's or a firing's counting
};

constinit thread_local ThreadOccasion thread_occasion;

std::int32_t client_verdict(fip_comparator_fn comparator, std::int32_t fip_id, const char *module,
                            std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4,
                            void *user_data) noexcept {
    return comparator != nullptr ? comparator(fip_id, module, arg1, arg2, arg3, arg4, user_data) : 0;
}

// Occasions of a disarmed record (fip_action) or of an id without a state
// meet the client's comparator alone, and count nothing.
std::int32_t disarmed_verdict(ThreadOccasion &here, fip_comparator_fn comparator, FipState *fip, std::int32_t fip_id,
                              const char *module, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                              std::uintptr_t arg4, void *user_data) noexcept {
    const std::int32_t verdict = client_verdict(comparator, fip_id, module, arg1, arg2, arg3, arg4, user_data);
    if (verdict == 0) {
        here.occasion = fip != nullptr ? Occasion{fip, false, 0, relaxed_load(fip->record->action_id),
                                                  load_parameters(fip->options)}
                                       : Occasion{};
    }
    return verdict;
}

}  // namespace

std::int32_t occasion_verdict(ModuleState *state, std::int32_t fip_id, const char *module, std::uintptr_t arg1,
                              std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept {
    const ClientComparator client = state != nullptr ? client_comparator_of(*state) : ClientComparator{};
    if (!client.table) {
        return 1;  // not a module of ours: nothing to run its client's code with
    }
    ThreadOccasion &here = thread_occasion;
    if (here.counting) {
        return 1;  // a signal handler interrupting this thread's counting
    }
    FipState *fip = fip_id >= 1 && fip_id <= state->fip_count ? &state->fips[fip_id - 1] : nullptr;
    if (fip == nullptr || relaxed_load(fip->record->enabled) == 0) {
        return disarmed_verdict(here, client.comparator, fip, fip_id, module, arg1, arg2, arg3, arg4, user_data);
    }
    const std::uint32_t sequence = fip->options.sequence.load(std::memory_order_acquire);
    if ((sequence & 1u) != 0) {
        return 1;  // the console is changing the FIP's arming
    }
    const std::uint32_t epoch = fip->epoch.load(std::memory_order_relaxed);
    Triggers triggers;
    load_triggers(fip->options, triggers);
    if (!filters_pass(triggers, arg1, arg2, arg3, arg4)) {
        const OccasionCount hit(*fip, sequence, here.counting);
        return 1;
    }
    const Occasion occasion{fip, true, epoch, relaxed_load(fip->record->action_id), load_parameters(fip->options)};
    if (const std::int32_t verdict = client_verdict(client.comparator, fip_id, module, arg1, arg2, arg3, arg4, user_data);
        verdict != 0) {
        const OccasionCount hit(*fip, sequence, here.counting);
        return verdict;
    }
    {
        const OccasionCount hit(*fip, sequence, here.counting);
        if (!hit.valid() || !triggers_pass(*fip, triggers)) {
            return 1;
        }
    }
    here.occasion = occasion;
    return 0;
}

std::int32_t console_comparator(std::int32_t fip_id, const char *module, std::uintptr_t arg1, std::uintptr_t arg2,
                                std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept {
    return occasion_verdict(find_module_state(module), fip_id, module, arg1, arg2, arg3, arg4, user_data);
}

Occasion take_occasion(std::int32_t fip_id) noexcept {
    const Occasion occasion = thread_occasion.occasion;
    return occasion.fip != nullptr && occasion.fip->id == fip_id ? occasion : Occasion{};
}

void count_fired(const Occasion &occasion) noexcept {
    if (occasion.armed) {
        count_firing(*occasion.fip, occasion.epoch, thread_occasion.counting);
    }
}

std::int32_t client_action(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                           std::uintptr_t arg4, void *user_data) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    const fip_action_fn handler = client_handler_of(*occasion.fip->module, occasion.action_id);
    return handler != nullptr ? handler(fip_id, arg1, arg2, arg3, arg4, user_data) : 0;
}

}  // namespace murn::ctl
