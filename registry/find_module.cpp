// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/mman.h>

#include "control/armed_counts.hpp"
#include "platform/lock.hpp"
#include "platform/thread_state.hpp"
#include "registry.hpp"
#include "section_walk.hpp"

namespace murn {

namespace {

// The name index: an open-addressing hash table over the walked root records,
// built once, on the first lookup, and sized then from the root section (two
// slots or more per record). Names and section bounds never change at run
// time, so it stays exact for the life of the process. A small section's
// table lives in static storage; a larger one is mapped once, at the build,
// so a lookup never allocates. Only a failed mapping leaves the plain walk.
constexpr std::size_t static_slots = 64;
constexpr std::size_t min_index_slots = 16;
constexpr std::size_t max_index_records = std::size_t{1} << 24;  // a mapping of 256 MiB at most

static_assert((static_slots & (static_slots - 1)) == 0);

struct Slot {
    std::uint32_t hash;    // the name's whole hash, compared before the bytes
    std::uint32_t record;  // root record index + 1; 0 marks an empty slot
};

// What a lookup compares: the bytes before the first NUL, at most 64. Two
// names match as strncmp over 64 characters matches them exactly when their
// keys have the same length and the same bytes.
struct NameKey {
    const char *bytes;
    std::size_t length;
    std::uint32_t hash;
};

std::uint64_t read_u64(const char *p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t read_u32(const char *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Chunks are folded in with a multiply each; the finaliser spreads every
// input bit over the slot bits (murmur3's 64-bit finaliser).
std::uint64_t fold(std::uint64_t h, std::uint64_t chunk) noexcept {
    h = (h ^ chunk) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}

std::uint64_t finish(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
}

// Reads only the key's bytes: words from the front and one last word that may
// overlap the previous, or the classic 4+4 and 1+1+1 reads for short keys.
inline __attribute__((always_inline)) std::uint32_t hash_key(const char *p, std::size_t n) noexcept {
    std::uint64_t h = n;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 < n; i += 8) {
            h = fold(h, read_u64(p + i));
        }
        h = fold(h, read_u64(p + n - 8));
    } else if (n >= 4) {
        h = fold(h, (std::uint64_t{read_u32(p)} << 32) | read_u32(p + n - 4));
    } else if (n > 0) {
        const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        h = fold(h, (byte(0) << 16) | (byte(n / 2) << 8) | byte(n - 1));
    }
    return static_cast<std::uint32_t>(finish(h));
}

inline __attribute__((always_inline)) NameKey key_of(const char *name) noexcept {
    const std::size_t n = strnlen(name, module_name_size);
    return {name, n, hash_key(name, n)};
}

bool matches(const fip_root_t &root, const NameKey &key) noexcept {
    return std::memcmp(root.name, key.bytes, key.length) == 0 &&
           (key.length == module_name_size || root.name[key.length] == '\0');
}

enum class IndexState : int { unbuilt, built, walk };

struct NameIndex {
    Slot *slots;
    std::size_t mask;
    fip_root_t *roots;
};

// The armed counts (control/armed_counts.cpp) are seeded with the index and
// share its storage: static beside a small table, in its mapping otherwise.
constexpr std::size_t static_roots = static_slots / 2;
alignas(16) Slot small_table[static_slots];
alignas(16) unsigned char small_counts[armed_counts_size(static_roots)];
NameIndex name_index;
std::atomic<IndexState> index_state{IndexState::unbuilt};
Mutex index_mutex;

// The first slot probed for a hash; later probes step by one.
std::size_t home_slot(std::uint32_t hash, std::size_t mask) noexcept {
    return hash & mask;
}

fip_root_t *indexed_lookup(const NameIndex &index, const NameKey &key) noexcept {
    for (std::size_t s = home_slot(key.hash, index.mask);; s = (s + 1) & index.mask) {
        const Slot slot = index.slots[s];
        if (slot.record == 0) {
            return nullptr;
        }
        if (slot.hash == key.hash) {
            fip_root_t &root = index.roots[slot.record - 1];
            if (matches(root, key)) {
                return &root;
            }
        }
    }
}

struct Storage {
    Slot *table;
    void *counts;
};

// Storage for a table of `slots` slots and the counts of `roots` records,
// zero-filled: static for a small one, mapped for a larger one; a null table
// when the mapping fails.
Storage index_storage(std::size_t slots, std::size_t roots) noexcept {
    if (slots <= static_slots) {
        return {small_table, small_counts};
    }
    const std::size_t table_bytes = slots * sizeof(Slot);
    void *p = mmap(nullptr, table_bytes + armed_counts_size(roots), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return {nullptr, nullptr};
    }
    return {static_cast<Slot *>(p), static_cast<unsigned char *>(p) + table_bytes};
}

// Records are entered in section order and a name already present keeps its
// slot, so a lookup finds the first record of a duplicated name. False when
// no table could be had.
bool build_index(std::span<fip_root_t> roots) noexcept {
    if (roots.size() > max_index_records) {
        return false;
    }
    std::size_t slots = min_index_slots;
    while (slots < 2 * roots.size()) {
        slots *= 2;
    }
    const Storage storage = index_storage(slots, roots.size());
    if (storage.table == nullptr) {
        return false;
    }
    name_index.slots = storage.table;
    name_index.mask = slots - 1;
    name_index.roots = roots.data();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const NameKey key = key_of(roots[i].name);
        if (indexed_lookup(name_index, key) != nullptr) {
            continue;
        }
        std::size_t s = home_slot(key.hash, name_index.mask);
        while (name_index.slots[s].record != 0) {
            s = (s + 1) & name_index.mask;
        }
        name_index.slots[s] = Slot{key.hash, static_cast<std::uint32_t>(i + 1)};
    }
    seed_armed_counts(roots, storage.counts);
    return true;
}

void build_index_once() noexcept {
    if (index_state.load(std::memory_order_relaxed) != IndexState::unbuilt) {
        return;
    }
    const bool built = build_index(root_records());
    index_state.store(built ? IndexState::built : IndexState::walk, std::memory_order_release);
}

// The first lookup builds the index; without one (no storage) the root
// section is walked. A lookup that finds another one building it walks
// meanwhile, as does one made by a signal handler of the building thread: the
// walk finds the same record. Out of line: the lookup through the index stays
// short.
__attribute__((noinline)) fip_root_t *find_without_index(const char *name) noexcept {
    if (index_state.load(std::memory_order_acquire) == IndexState::unbuilt) {
        ThreadState &thread = this_thread();
        const Bookkeeping bookkeeping(thread);
        if (index_mutex.try_lock()) {
            build_index_once();
            index_mutex.unlock();
        }
    }
    if (index_state.load(std::memory_order_acquire) == IndexState::built) {
        return indexed_lookup(name_index, key_of(name));
    }
    return find_module_in(root_records(), name);
}

}  // namespace

Mutex &name_index_lock() noexcept {
    return index_mutex;
}

fip_root_t *fip_find_module(const char *name) noexcept {
    if (name == nullptr) {
        return nullptr;
    }
    if (index_state.load(std::memory_order_acquire) != IndexState::built) [[unlikely]] {
        return find_without_index(name);
    }
    return indexed_lookup(name_index, key_of(name));
}

void count_all_modules() noexcept {
    for (fip_root_t &root : root_records()) {
        relaxed_store(root.num_fips, count_fips(root));
    }
}

}  // namespace murn

extern "C" MURN_API void fip_init(void) {
    murn::count_all_modules();
}
