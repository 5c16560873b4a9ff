// SPDX-License-Identifier: MIT
// Blobs left for later wait in slots: a static chunk of them and, when more
// are expected than it holds, mapped chunks appended to it (never unmapped).
// Every blob a change of arming lets go of while evaluations hold it is
// counted as expected, under that change's locks, and the change makes room
// for every expected blob before it returns. A blob in a slot stays expected
// until it is released, so a free slot is there for each blob that comes;
// one that comes before the room was made (its last holder left between the
// change's locks and its growth) waits for it, which only another thread
// (the changing one, outside any signal handler) can be making.
//
// Putting a blob into a slot is a compare-and-exchange, safe in a signal
// handler; releasing the slots is the changes' (fip_enable, fip_disable),
// which no signal handler makes.
#include "blob_release.hpp"

#include <atomic>
#include <new>
#include <sys/mman.h>

#include "mtrack.h"
#include "platform/lock.hpp"

namespace murn {

namespace {

constexpr std::size_t chunk_slots = 256;

struct Chunk {
    std::atomic<void *> slots[chunk_slots];
    std::atomic<Chunk *> next;
};

Chunk first_chunk;
std::atomic<std::size_t> capacity{chunk_slots};
std::atomic<std::size_t> expected{0};  // blobs let go of while held, until released
std::atomic<std::size_t> waiting{0};   // at least the blobs in the slots, while none is being put
std::atomic<bool> no_more_room{false};  // the latest growth could not map a chunk
// Held by the one thread appending chunks, over its mmap calls: only a
// thread that makes room waits on it, rarely.
SpinLock growth;

bool put(void *blob) noexcept {
    for (Chunk *chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (std::atomic<void *> &slot : chunk->slots) {
            void *empty = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(empty, blob, std::memory_order_release, std::memory_order_relaxed)) {
                return true;
            }
        }
    }
    return false;
}

// Room in the slots for every expected blob.
void make_room(ThreadState &thread) noexcept {
    if (expected.load(std::memory_order_relaxed) <= capacity.load(std::memory_order_acquire)) {
        return;
    }
    const Held<SpinLock> held(thread, growth);
    Chunk *last = &first_chunk;
    while (Chunk *next = last->next.load(std::memory_order_acquire)) {
        last = next;
    }
    while (expected.load(std::memory_order_relaxed) > capacity.load(std::memory_order_relaxed)) {
        void *mapped = mmap(nullptr, sizeof(Chunk), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            no_more_room.store(true, std::memory_order_release);
            return;
        }
        Chunk *chunk = new (mapped) Chunk{};
        last->next.store(chunk, std::memory_order_release);
        last = chunk;
        capacity.fetch_add(chunk_slots, std::memory_order_release);
    }
    no_more_room.store(false, std::memory_order_release);
}

}  // namespace

void release_blob(ThreadState &thread, void *blob) noexcept {
    if (blob != nullptr) {
        const Bookkeeping bookkeeping(thread);  // mtrack_free is the platform's and may take its own locks
        mtrack_free(blob);
    }
}

void expect_late_release() noexcept {
    expected.fetch_add(1, std::memory_order_relaxed);
}

void release_late(ThreadState &thread, void *blob, bool safe) noexcept {
    if (!safe) {
        waiting.fetch_add(1, std::memory_order_relaxed);
        // Room for it is there, or being made by the change that let it go
        // of; only when the system refused the mapping is the blob released
        // here after all.
        for (unsigned n = 0;; ++n) {
            if (put(blob)) {
                return;
            }
            if (no_more_room.load(std::memory_order_acquire)) {
                break;
            }
            back_off(n);
        }
        waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    release_blob(thread, blob);
    expected.fetch_sub(1, std::memory_order_relaxed);
}

void settle_late_releases(ThreadState &thread) noexcept {
    if (expected.load(std::memory_order_relaxed) == 0) {
        return;  // nothing left for later, and nothing to make room for
    }
    make_room(thread);
    if (waiting.load(std::memory_order_relaxed) == 0) {
        return;
    }
    for (Chunk *chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (std::atomic<void *> &slot : chunk->slots) {
            if (slot.load(std::memory_order_relaxed) == nullptr) {
                continue;
            }
            if (void *const blob = slot.exchange(nullptr, std::memory_order_acquire)) {
                waiting.fetch_sub(1, std::memory_order_relaxed);
                release_blob(thread, blob);
                expected.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }
}

void forget_late_releases_in_child(std::size_t still_held) noexcept {
    std::size_t in_slots = 0;
    for (Chunk *chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_relaxed)) {
        for (std::atomic<void *> &slot : chunk->slots) {
            in_slots += slot.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
        }
    }
    growth.reset();
    waiting.store(in_slots, std::memory_order_relaxed);
    expected.store(in_slots + still_held, std::memory_order_relaxed);
}

}  // namespace murn
