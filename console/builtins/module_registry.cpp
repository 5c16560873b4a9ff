// SPDX-License-Identifier: MIT
// The registered module states, one slot for each record of the root
// section (whose bounds never change in a process), found through the
// console's module index: the state of a name is that of the first record
// that the name names, as libmurn.so finds it. Entries are published with a
// release store and never removed.
#include "module_registry.hpp"

#include <new>
#include <pthread.h>

#include "builtins.hpp"
#include "console/module_index.hpp"
#include "counters.hpp"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"
#include "table_lifetime.hpp"

namespace murn::ctl {

namespace {

std::atomic<std::atomic<ModuleState *> *> published{nullptr};

std::atomic<ModuleState *> *slot_of(std::atomic<ModuleState *> *slots, const fip_root_t &root) noexcept {
    const std::span<fip_root_t> roots = root_records();
    const auto position = static_cast<std::size_t>(&root - roots.data());
    return position < roots.size() ? &slots[position] : nullptr;
}

// A forked child has none of its parent's paused, waiting or counting
// threads, nor its readers of tables.
void forget_other_threads_in_child() noexcept {
    std::atomic<ModuleState *> *slots = published.load(std::memory_order_acquire);
    for (std::size_t s = 0; slots != nullptr && s < root_records().size(); ++s) {
        ModuleState *module = slots[s].load(std::memory_order_acquire);
        for (std::int32_t i = 0; module != nullptr && i < module->fip_count; ++i) {
            FipState &fip = module->fips[i];
            fip.pause.store((fip.pause.load(std::memory_order_relaxed) & 0xFFFF0000u) + 0x10000u,
                            std::memory_order_relaxed);
            fip.waiters.store(0, std::memory_order_relaxed);
            forget_countings(fip);
        }
        if (module != nullptr) {
            forget_readers_in_child(*module);
        }
    }
}

std::atomic<ModuleState *> *slots_for_root_section() noexcept {
    if (std::atomic<ModuleState *> *slots = published.load(std::memory_order_acquire)) {
        return slots;
    }
    auto *slots = new (std::nothrow) std::atomic<ModuleState *>[root_records().size()]();
    if (slots == nullptr) {
        return nullptr;
    }
    pthread_atfork(nullptr, nullptr, forget_other_threads_in_child);
    published.store(slots, std::memory_order_release);
    return slots;
}

}  // namespace

ModuleState *find_module_state(const char *name) noexcept {
    std::atomic<ModuleState *> *slots = published.load(std::memory_order_acquire);
    const fip_root_t *root = slots != nullptr ? find_module(name) : nullptr;
    std::atomic<ModuleState *> *slot = root != nullptr ? slot_of(slots, *root) : nullptr;
    return slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
}

ModuleState *register_module(fip_root_t &root) noexcept {
    std::atomic<ModuleState *> *slots = slots_for_root_section();
    std::atomic<ModuleState *> *slot = slots != nullptr ? slot_of(slots, root) : nullptr;
    if (slot == nullptr) {
        return nullptr;
    }
    if (ModuleState *known = slot->load(std::memory_order_acquire)) {
        return known;
    }
    const std::int32_t n = count_fips(root);
    const std::int32_t fip_count = n > 0 && root.fip_start != nullptr ? n : 0;
    auto *module = new (std::nothrow) ModuleState;
    FipState *fips = fip_count > 0 ? new (std::nothrow) FipState[static_cast<std::size_t>(fip_count)] : nullptr;
    if (module == nullptr || (fip_count > 0 && fips == nullptr)) {
        delete module;
        return nullptr;
    }
    module->root = &root;
    module->fip_count = fip_count;
    module->fips = fips;
    for (std::int32_t i = 0; i < fip_count; ++i) {
        fips[i].record = entry_at(root, i);
        fips[i].module = module;
        fips[i].id = i + 1;
    }
    slot->store(module, std::memory_order_release);
    return module;
}

// Ours while libmurn.so holds our comparator for the module: a client that
// initialised it with fip_module_init since then has taken it back.
ModuleState *module_state(const char *module) noexcept {
    ModuleState *state = find_module_state(module);
    if (state == nullptr) {
        return nullptr;
    }
    const fip_comparator_fn ours = state->comparator.load(std::memory_order_acquire);
    if (ours == nullptr || acquire_load(state->root->comparator) != ours) {
        return nullptr;
    }
    return state;
}

FipState *fip_state(ModuleState &module, std::int32_t id) noexcept {
    return id >= 1 && id <= module.fip_count ? &module.fips[id - 1] : nullptr;
}

FipState *fip_state(const char *module, std::int32_t id) noexcept {
    ModuleState *state = module_state(module);
    return state != nullptr ? fip_state(*state, id) : nullptr;
}

bool armed(const FipState &fip) noexcept {
    return relaxed_load(fip.record->enabled) != 0;
}

}  // namespace murn::ctl
