// SPDX-License-Identifier: MIT
#include "comparator_slots.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

#include "occasion.hpp"

namespace murn::ctl {

namespace {

// Modules initialised through the console beyond these share the lookup by
// name, which costs a hash of the name per occasion.
constexpr std::size_t slot_count = 256;

std::atomic<ModuleState *> slot_states[slot_count];
std::size_t slots_taken = 0;

// Each K makes a distinct function with its own address, which carries the slot number that the
// comparator's signature has no parameter for.
template <std::size_t K>
std::int32_t slot_comparator(std::int32_t fip_id, const char *module, std::uintptr_t arg1, std::uintptr_t arg2,
                             std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept {
    return occasion_verdict(slot_states[K].load(std::memory_order_acquire), fip_id, module, arg1, arg2, arg3, arg4,
                            user_data);
}

template <std::size_t... K>
constexpr std::array<fip_comparator_fn, sizeof...(K)> pool(std::index_sequence<K...>) noexcept {
    return {&slot_comparator<K>...};
}

constexpr std::array<fip_comparator_fn, slot_count> slot_comparators = pool(std::make_index_sequence<slot_count>{});

}  // namespace

fip_comparator_fn comparator_for(ModuleState &module) noexcept {
    // A module that already has a comparator keeps it, so initialising it again takes no second
    // slot.
    if (fip_comparator_fn known = module.comparator.load(std::memory_order_acquire)) {
        return known;
    }
    fip_comparator_fn chosen = &console_comparator;
    // The last module to get its own function takes slot 255; the next finds slots_taken at 256
    // and keeps console_comparator, which is stored for it just the same.
    if (slots_taken < slot_count) {
        const std::size_t k = slots_taken++;
        // The slot is filled before its function is handed out, since a call arriving earlier
        // would load a null state.
        slot_states[k].store(&module, std::memory_order_release);
        chosen = slot_comparators[k];
    }
    module.comparator.store(chosen, std::memory_order_release);
    return chosen;
}

}  // namespace murn::ctl
