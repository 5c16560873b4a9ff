// SPDX-License-Identifier: MIT
#include "name_index.hpp"

#include <cstring>
#include <sys/mman.h>

#include "platform/thread_state.hpp"
#include "record_walk.hpp"

namespace murn {

namespace {

constexpr std::size_t min_index_slots = 16;
constexpr std::size_t max_index_records = std::size_t{1} << 24;  // a mapping of 256 MiB at most

// What the index finds, found by reading every root record.
fip_root_t *walk_for(std::span<fip_root_t> roots, const char *name) noexcept {
    for (fip_root_t &root : roots) {
        if (std::strncmp(root.name, name, module_name_size) == 0) {
            return &root;
        }
    }
    return nullptr;
}

}  // namespace

// Records are entered in section order and a name already present keeps its
// slot, so a lookup finds the first record of a duplicated name. False when
// no table could be had: a larger one shares one zero-filled mapping with
// its companion, a small one lives in the object beside the companion's own
// small storage.
bool NameIndex::build(std::span<fip_root_t> roots) noexcept {
    if (roots.size() > max_index_records) {
        return false;
    }
    std::size_t slots = min_index_slots;
    while (slots < 2 * roots.size()) {
        slots *= 2;
    }
    Slot *table = small_table_;
    void *companion = companion_.small_storage;
    if (slots > static_slots) {
        const std::size_t table_bytes = slots * sizeof(Slot);
        const std::size_t companion_bytes = companion_.bytes != nullptr ? companion_.bytes(roots.size()) : 0;
        void *p = mmap(nullptr, table_bytes + companion_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        table = static_cast<Slot *>(p);
        companion = static_cast<unsigned char *>(p) + table_bytes;
    }
    slots_ = table;
    mask_ = slots - 1;
    roots_ = roots.data();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const NameKey key = key_of(roots[i].name);
        if (lookup(key) != nullptr) {
            continue;
        }
        std::size_t s = home_slot(key.hash);
        while (slots_[s].record != 0) {
            s = (s + 1) & mask_;
        }
        slots_[s] = Slot{key.hash, static_cast<std::uint32_t>(i + 1)};
    }
    if (companion_.seed != nullptr) {
        companion_.seed(roots, companion);
    }
    return true;
}

void NameIndex::build_once() noexcept {
    if (state_.load(std::memory_order_relaxed) != State::unbuilt) {
        return;
    }
    const bool built = build(root_records());
    state_.store(built ? State::built : State::walk, std::memory_order_release);
}

// The first lookup builds the index; without one (no storage) the root
// section is walked. A lookup that finds another one building it walks
// meanwhile, as does one made by a signal handler of the building thread: the
// walk finds the same record. Out of line: the lookup through the index stays
// short.
__attribute__((noinline)) fip_root_t *NameIndex::find_without_index(const char *name) noexcept {
    if (state_.load(std::memory_order_acquire) == State::unbuilt) {
        ThreadState &thread = this_thread();
        const Bookkeeping bookkeeping(thread);
        if (mutex_.try_lock()) {
            build_once();
            mutex_.unlock();
        }
    }
    if (state_.load(std::memory_order_acquire) == State::built) {
        return lookup(key_of(name));
    }
    return walk_for(root_records(), name);
}

}  // namespace murn
