// SPDX-License-Identifier: MIT
// Live blocks are kept in a set, so a second release of a block is detected
// and ignored instead of corrupting the heap. The set is an open-addressing
// table of addresses guarded by one mutex, in static storage while it is
// small and mapped pages beyond: the stand-in needs nothing of the C++
// library at run time, and its bookkeeping never shows in the C heap that
// clients and tests count.
#include "mtrack.h"

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace {

// Slot values: 0 never held an address, 1 held one that was released (the
// probe goes on past it); any other value is a live block.
constexpr uintptr_t empty_slot = 0;
constexpr uintptr_t released_slot = 1;
constexpr size_t first_capacity = 64;  // a power of two

uintptr_t first_table[first_capacity];

struct Tracker {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    uintptr_t *slots = first_table;
    size_t capacity = first_capacity;  // a power of two
    size_t live = 0;
    size_t used = 0;  // live and released slots: what lengthens probes
    size_t allocs = 0;
    size_t frees = 0;
    size_t bad_frees = 0;
};

// Never torn down: blobs may be released from other libraries' destructors.
constinit Tracker tracker;

class Locked {
public:
    Locked() noexcept { pthread_mutex_lock(&tracker.mutex); }
    ~Locked() { pthread_mutex_unlock(&tracker.mutex); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// A child forked while another thread allocates or releases finds the
// tracker's lock free: its prepare handler, registered before the library's
// (the allocator is loaded first), runs after them.
void lock_tracker() {
    pthread_mutex_lock(&tracker.mutex);
}

void unlock_tracker() {
    pthread_mutex_unlock(&tracker.mutex);
}

__attribute__((constructor)) void install_fork_handlers() {
    pthread_atfork(lock_tracker, unlock_tracker, unlock_tracker);
}

size_t home(uintptr_t address, size_t capacity) noexcept {
    // Blocks are at least 8-byte aligned: the low bits say nothing; the
    // multiply spreads the rest over the table.
    const uint64_t h = static_cast<uint64_t>(address >> 3) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(h >> 32) & (capacity - 1);
}

// The slot holding address, or null.
uintptr_t *find(uintptr_t address) noexcept {
    if (address <= released_slot) {
        return nullptr;
    }
    for (size_t i = home(address, tracker.capacity);; i = (i + 1) & (tracker.capacity - 1)) {
        if (tracker.slots[i] == address) {
            return &tracker.slots[i];
        }
        if (tracker.slots[i] == empty_slot) {
            return nullptr;
        }
    }
}

void place(uintptr_t *slots, size_t capacity, uintptr_t address) noexcept {
    size_t i = home(address, capacity);
    while (slots[i] > released_slot) {
        i = (i + 1) & (capacity - 1);
    }
    slots[i] = address;
}

// Keeps at least one slot in four empty, so every probe ends; false when the
// table cannot grow.
bool make_room() noexcept {
    if ((tracker.used + 1) * 4 <= tracker.capacity * 3) {
        return true;
    }
    size_t capacity = tracker.capacity;
    while ((tracker.live + 1) * 2 > capacity) {
        capacity *= 2;
    }
    void *mapped = mmap(nullptr, capacity * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    auto *slots = static_cast<uintptr_t *>(mapped);
    for (size_t i = 0; i < tracker.capacity; ++i) {
        if (tracker.slots[i] > released_slot) {
            place(slots, capacity, tracker.slots[i]);
        }
    }
    if (tracker.slots != first_table) {
        munmap(tracker.slots, tracker.capacity * sizeof(uintptr_t));
    }
    tracker.slots = slots;
    tracker.capacity = capacity;
    tracker.used = tracker.live;
    return true;
}

}  // namespace

extern "C" {

void *mtrack_alloc(size_t size) {
    void *block = calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr) {
        return nullptr;
    }
    const Locked lock;
    if (!make_room()) {
        free(block);
        return nullptr;
    }
    place(tracker.slots, tracker.capacity, reinterpret_cast<uintptr_t>(block));
    ++tracker.live;
    ++tracker.used;
    ++tracker.allocs;
    return block;
}

void mtrack_free(void *block) {
    if (block == nullptr) {
        return;
    }
    {
        const Locked lock;
        uintptr_t *slot = find(reinterpret_cast<uintptr_t>(block));
        if (slot == nullptr) {
            ++tracker.bad_frees;
            return;
        }
        *slot = released_slot;
        --tracker.live;
        ++tracker.frees;
    }
    free(block);
}

size_t mtrack_live_blocks(void) {
    const Locked lock;
    return tracker.live;
}

size_t mtrack_bad_frees(void) {
    const Locked lock;
    return tracker.bad_frees;
}

size_t mtrack_total_allocs(void) {
    const Locked lock;
    return tracker.allocs;
}

size_t mtrack_total_frees(void) {
    const Locked lock;
    return tracker.frees;
}

int mtrack_is_live(const void *block) {
    const Locked lock;
    return block != nullptr && find(reinterpret_cast<uintptr_t>(block)) != nullptr ? 1 : 0;
}

}  // extern "C"
