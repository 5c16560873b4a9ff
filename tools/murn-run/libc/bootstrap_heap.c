/* SPDX-License-Identifier: MIT */
#include "bootstrap_heap.h"

#include <stdint.h>

/* dlsym's error state and a lookup's scratch take a few hundred bytes. */
#define ARENA_BYTES 65536
#define HEADER 16 /* the block's size, kept in front of it */

static unsigned char arena[ARENA_BYTES] __attribute__((aligned(64)));
static size_t used;

void *murn_libc_bootstrap_alloc(size_t size, size_t alignment) {
    if (alignment < HEADER) {
        alignment = HEADER;
    }
    if (alignment > 64 || size > ARENA_BYTES) {
        return NULL;
    }
    size_t start = __atomic_load_n(&used, __ATOMIC_RELAXED);
    size_t block;
    size_t end;
    do {
        block = (start + HEADER + alignment - 1) & ~(alignment - 1);
        end = block + size;
        if (end > ARENA_BYTES) {
            return NULL;
        }
    } while (!__atomic_compare_exchange_n(&used, &start, end, 1, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    *(size_t *)(void *)(arena + block - sizeof(size_t)) = size;
    return arena + block; /* static storage: zero-filled, and never handed out twice */
}

int murn_libc_bootstrap_owns(const void *p) {
    const uintptr_t at = (uintptr_t)p;
    return at >= (uintptr_t)arena && at < (uintptr_t)(arena + ARENA_BYTES);
}

size_t murn_libc_bootstrap_size(const void *p) {
    return *(const size_t *)(const void *)((const unsigned char *)p - sizeof(size_t));
}
