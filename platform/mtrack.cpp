// SPDX-License-Identifier: MIT
// Live blocks are kept in a set, so a second release of a block is detected
// and ignored instead of corrupting the heap.
#include "mtrack.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unordered_set>

namespace {

struct Tracker {
    std::mutex mutex;
    std::unordered_set<const void *> live;
    std::size_t allocs = 0;
    std::size_t frees = 0;
    std::size_t bad_frees = 0;
};

// Never destroyed: blobs may be released from other libraries' destructors.
Tracker &tracker() {
    static Tracker *t = new Tracker;
    return *t;
}

// A child forked while another thread allocates or releases finds the
// tracker's lock free: its prepare handler, registered before the library's
// (the allocator is loaded first), runs after them.
void lock_tracker() {
    tracker().mutex.lock();
}

void unlock_tracker() {
    tracker().mutex.unlock();
}

__attribute__((constructor)) void install_fork_handlers() {
    pthread_atfork(lock_tracker, unlock_tracker, unlock_tracker);
}

}  // namespace

extern "C" {

void *mtrack_alloc(size_t size) {
    void *block = std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr) {
        return nullptr;
    }
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    t.live.insert(block);
    ++t.allocs;
    return block;
}

void mtrack_free(void *block) {
    if (block == nullptr) {
        return;
    }
    Tracker &t = tracker();
    {
        const std::lock_guard lock(t.mutex);
        if (t.live.erase(block) == 0) {
            ++t.bad_frees;
            return;
        }
        ++t.frees;
    }
    std::free(block);
}

size_t mtrack_live_blocks(void) {
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    return t.live.size();
}

size_t mtrack_bad_frees(void) {
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    return t.bad_frees;
}

size_t mtrack_total_allocs(void) {
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    return t.allocs;
}

size_t mtrack_total_frees(void) {
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    return t.frees;
}

int mtrack_is_live(const void *block) {
    Tracker &t = tracker();
    const std::lock_guard lock(t.mutex);
    return t.live.count(block) != 0 ? 1 : 0;
}

}  // extern "C"
