// SPDX-License-Identifier: MIT
// The name index: an open-addressing hash table over the walked root records,
// built once, on the first lookup, and sized then from the root section (two
// slots or more per record). Names and section bounds never change at run
// time, so it stays exact for the life of the process. A small section's
// table lives in the index object; a larger one is mapped once, at the build,
// so a lookup never allocates. Only a failed mapping leaves the plain walk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "murn.h"
#include "name_key.hpp"
#include "platform/lock.hpp"

namespace murn {

// Storage that lives beside the index's table and is seeded once, when the
// index is built: libmurn.so's armed counts. An index without one has
// nothing beside it.
struct IndexCompanion {
    // Bytes, 16-byte aligned, that the companion takes for `roots` records.
    std::size_t (*bytes)(std::size_t roots) noexcept = nullptr;
    // Zero-filled room for NameIndex::static_roots records, used beside a
    // table in the index object.
    void *small_storage = nullptr;
    // Seeds the companion from the walked records, in its storage.
    void (*seed)(std::span<fip_root_t> roots, void *storage) noexcept = nullptr;
};

class NameIndex {
public:
    static constexpr std::size_t static_slots = 64;
    static constexpr std::size_t static_roots = static_slots / 2;

    constexpr explicit NameIndex(IndexCompanion companion = {}) noexcept : companion_(companion) {}
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;

    // The first root record in section order whose name matches over at most
    // 64 characters; null for no match or a null name.
    fip_root_t *find(const char *name) noexcept {
        if (name == nullptr) {
            return nullptr;
        }
        if (state_.load(std::memory_order_acquire) != State::built) [[unlikely]] {
            return find_without_index(name);
        }
        return lookup(key_of(name));
    }

    // Held while the index is built, for a fork handler.
    Mutex &build_lock() noexcept { return mutex_; }

private:
    struct Slot {
        std::uint32_t hash;    // the name's whole hash, compared before the bytes
        std::uint32_t record;  // root record index + 1; 0 marks an empty slot
    };
    enum class State : int { unbuilt, built, walk };

    static_assert((static_slots & (static_slots - 1)) == 0);

    // The first slot probed for a hash; later probes step by one.
    std::size_t home_slot(std::uint32_t hash) const noexcept { return hash & mask_; }

    fip_root_t *lookup(const NameKey &key) const noexcept {
        for (std::size_t s = home_slot(key.hash);; s = (s + 1) & mask_) {
            const Slot slot = slots_[s];
            if (slot.record == 0) {
                return nullptr;
            }
            if (slot.hash == key.hash) {
                fip_root_t &root = roots_[slot.record - 1];
                if (matches(root, key)) {
                    return &root;
                }
            }
        }
    }

    fip_root_t *find_without_index(const char *name) noexcept;
    bool build(std::span<fip_root_t> roots) noexcept;
    void build_once() noexcept;

    alignas(16) Slot small_table_[static_slots] = {};
    Slot *slots_ = nullptr;
    std::size_t mask_ = 0;
    fip_root_t *roots_ = nullptr;
    std::atomic<State> state_{State::unbuilt};
    Mutex mutex_;
    IndexCompanion companion_;
};

}  // namespace murn
