// SPDX-License-Identifier: MIT
// An open-addressing index of the registered module states, sized once for
// every record of the root section (whose bounds never change in a process,
// so at most one state per record is ever entered), with at least two slots
// a record. Entries are published with a release store and never removed.
#include "module_registry.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

#include "builtins.hpp"
#include "registry/record_access.hpp"
#include "registry/section_walk.hpp"

namespace murn::ctl {

namespace {

struct Index {
    std::size_t mask;
    std::atomic<ModuleState *> *slots;
};

std::atomic<Index *> published{nullptr};

// The bytes of a name before its first NUL, 64 at most, eight at a time.
std::uint32_t hash_name(const char *name, std::size_t length) noexcept {
    std::uint64_t h = 0xCBF29CE484222325u ^ length;
    for (std::size_t i = 0; i < length; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, name + i, length - i < 8 ? length - i : 8);
        h = (h ^ chunk) * 0x100000001B3u;
        h ^= h >> 29;
    }
    h *= 0x9E3779B97F4A7C15u;
    return static_cast<std::uint32_t>(h >> 32);
}

bool same_name(const fip_root_t &root, const char *name, std::size_t length) noexcept {
    return std::memcmp(root.name, name, length) == 0 && (length == module_name_size || root.name[length] == '\0');
}

// A forked child has none of its parent's paused or waiting threads.
void forget_sleepers_in_child() noexcept {
    Index *index = published.load(std::memory_order_acquire);
    for (std::size_t s = 0; index != nullptr && s <= index->mask; ++s) {
        ModuleState *module = index->slots[s].load(std::memory_order_acquire);
        for (std::int32_t i = 0; module != nullptr && i < module->fip_count; ++i) {
            FipState &fip = module->fips[i];
            fip.pause.store((fip.pause.load(std::memory_order_relaxed) & 0xFFFF0000u) + 0x10000u,
                            std::memory_order_relaxed);
            fip.waiters.store(0, std::memory_order_relaxed);
        }
    }
}

Index *index_for_root_section() noexcept {
    if (Index *index = published.load(std::memory_order_acquire)) {
        return index;
    }
    std::size_t slots = 16;
    while (slots < 2 * root_records().size()) {
        slots *= 2;
    }
    auto *index = new (std::nothrow) Index{slots - 1, new (std::nothrow) std::atomic<ModuleState *>[slots]()};
    if (index == nullptr || index->slots == nullptr) {
        delete index;
        return nullptr;
    }
    pthread_atfork(nullptr, nullptr, forget_sleepers_in_child);
    published.store(index, std::memory_order_release);
    return index;
}

}  // namespace

ModuleState *find_module_state(const char *name) noexcept {
    const Index *index = published.load(std::memory_order_acquire);
    if (index == nullptr || name == nullptr) {
        return nullptr;
    }
    const std::size_t length = strnlen(name, module_name_size);
    const std::uint32_t hash = hash_name(name, length);
    for (std::size_t s = hash & index->mask;; s = (s + 1) & index->mask) {
        ModuleState *module = index->slots[s].load(std::memory_order_acquire);
        if (module == nullptr) {
            return nullptr;
        }
        if (module->name_hash == hash && same_name(*module->root, name, length)) {
            return module;
        }
    }
}

ModuleState *register_module(fip_root_t &root) noexcept {
    Index *index = index_for_root_section();
    if (index == nullptr) {
        return nullptr;
    }
    const std::size_t length = strnlen(root.name, module_name_size);
    if (ModuleState *known = find_module_state(root.name); known != nullptr && known->root == &root) {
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
    module->name_hash = hash_name(root.name, length);
    module->fip_count = fip_count;
    module->fips = fips;
    for (std::int32_t i = 0; i < fip_count; ++i) {
        fips[i].record = entry_at(root, i);
        fips[i].module = module;
        fips[i].id = i + 1;
    }
    std::size_t s = module->name_hash & index->mask;
    while (index->slots[s].load(std::memory_order_relaxed) != nullptr) {
        s = (s + 1) & index->mask;
    }
    index->slots[s].store(module, std::memory_order_release);
    return module;
}

// Ours while libmurn.so holds our comparator for the module: a client that
// initialised it with fip_module_init since then has taken it back.
ModuleState *module_state(const char *module) noexcept {
    ModuleState *state = find_module_state(module);
    if (state == nullptr || state->comparator == nullptr ||
        acquire_load(state->root->comparator) != state->comparator) {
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
