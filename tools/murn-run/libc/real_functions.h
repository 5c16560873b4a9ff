/* SPDX-License-Identifier: MIT */
/*
 * The C library's own definitions, which the interposers call: each found
 * once, at its first call, by the dynamic linker's lookup of the next
 * definition after this library (so a user's preloaded library behind it
 * keeps its place). The lookup itself allocates (dlsym's error state), so
 * the allocation functions are found first, all together; what is allocated
 * meanwhile comes from the bootstrap heap.
 */
#ifndef MURN_LIBC_REAL_FUNCTIONS_H
#define MURN_LIBC_REAL_FUNCTIONS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The definition after this library's, aborting with a message naming the
 * function when the C library has none. */
void *murn_libc_next(const char *name);

/* A pointer of the real definition of `sym`, declared in the file that
 * interposes it as `static TYPE (*murn_real_sym)(ARGS)`, found at its
 * first use. */
#define MURN_REAL(sym) ((__typeof__(murn_real_##sym))murn_libc_real((void **)&murn_real_##sym, #sym))

static inline void *murn_libc_real(void **slot, const char *name) {
    void *found = __atomic_load_n(slot, __ATOMIC_RELAXED);
    if (__builtin_expect(found != NULL, 1)) {
        return found;
    }
    found = murn_libc_next(name);
    __atomic_store_n(slot, found, __ATOMIC_RELAXED);
    return found;
}

/* The allocation functions' definitions, found together before any other:
 * null while this thread is inside a lookup (its allocations go to the
 * bootstrap heap). */
struct murn_libc_allocator_set {
    void *(*malloc)(size_t);
    void *(*calloc)(size_t, size_t);
    void *(*realloc)(void *, size_t);
    void (*free)(void *);
};
extern struct murn_libc_allocator_set murn_libc_found_allocators;
extern int murn_libc_allocators_state; /* 2 once found */
const struct murn_libc_allocator_set *murn_libc_find_allocators(void);

static inline const struct murn_libc_allocator_set *murn_libc_allocators(void) {
    if (__builtin_expect(__atomic_load_n(&murn_libc_allocators_state, __ATOMIC_ACQUIRE) == 2, 1)) {
        return &murn_libc_found_allocators;
    }
    return murn_libc_find_allocators();
}

#ifdef __cplusplus
}

namespace murn::libc {

// The allocators for this library's own blocks (null while they are being
// found, which its own code never meets).
inline void *real_malloc(size_t size) noexcept {
    const murn_libc_allocator_set *real = murn_libc_allocators();
    return real != nullptr ? real->malloc(size) : nullptr;
}

inline void real_free(void *block) noexcept {
    if (const murn_libc_allocator_set *real = murn_libc_allocators()) {
        real->free(block);
    }
}

}  // namespace murn::libc
#endif

#endif /* MURN_LIBC_REAL_FUNCTIONS_H */
