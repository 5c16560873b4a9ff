/* SPDX-License-Identifier: MIT */
/*
 * The allocation family: malloc, calloc, realloc, reallocarray,
 * posix_memalign, aligned_alloc (and memalign), strdup and strndup (and
 * their __ names). A failure returns NULL with errno set, posix_memalign its
 * error; realloc's block is left as it was. free is interposed only to leave
 * the bootstrap heap's blocks alone.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "bootstrap_heap.h"
#include "interposer.h"
#include "real_functions.h"

/* The real functions for the calls that have no fallback here. malloc, calloc, realloc and free
   have no pointer in this list: they go through murn_libc_allocators(), which can give NULL, and
   the bootstrap heap then stands in. */
static void *(*murn_real_reallocarray)(void *, size_t, size_t);
static int (*murn_real_posix_memalign)(void **, size_t, size_t);
static void *(*murn_real_aligned_alloc)(size_t, size_t);
static void *(*murn_real_memalign)(size_t, size_t);
static char *(*murn_real_strdup)(const char *);
static char *(*murn_real___strdup)(const char *);
static char *(*murn_real_strndup)(const char *, size_t);
static char *(*murn_real___strndup)(const char *, size_t);

char *__strdup(const char *s);
char *__strndup(const char *s, size_t n);

/* While there is no allocator set yet, the bootstrap heap serves the request, aligned to 16 bytes
   so that the block suits the ordinary types a malloc block may hold. */
static void *real_malloc(size_t size) {
    const struct murn_libc_allocator_set *real = murn_libc_allocators();
    return real != NULL ? real->malloc(size) : murn_libc_bootstrap_alloc(size, 16);
}

static void *real_calloc(size_t count, size_t size) {
    const struct murn_libc_allocator_set *real = murn_libc_allocators();
    if (real != NULL) {
        return real->calloc(count, size);
    }
    /* The zero test comes first because the division needs a non-zero size. The division then
       refuses a product that would wrap: with a 64-bit size_t and size 16, a count of 2^60 is one
       over the limit, and would otherwise ask for 0 bytes. Nothing here clears the block, so
       calloc's zeroes rest on the bootstrap heap handing out zeroed memory. */
    return size == 0 || count <= (size_t)-1 / size ? murn_libc_bootstrap_alloc(count * size, 16) : NULL;
}

static void *real_realloc(void *block, size_t size) {
    const struct murn_libc_allocator_set *real = murn_libc_allocators();
    if (block == NULL || !murn_libc_bootstrap_owns(block)) {
        return real != NULL ? real->realloc(block, size) : murn_libc_bootstrap_alloc(size, 16);
    }
    /* A bootstrap block is unknown to the real realloc, so it is moved by hand, into the real heap
       once that is there. The old block is not released, and on failure it is still whole. */
    void *moved = real != NULL ? real->malloc(size) : murn_libc_bootstrap_alloc(size, 16);
    if (moved != NULL) {
        /* Copies the smaller of the two sizes: growing 24 bytes to 100 copies 24, shrinking 100 to
           40 copies 40. */
        const size_t old = murn_libc_bootstrap_size(block);
        memcpy(moved, block, old < size ? old : size);
    }
    return moved;
}

/* Makes up the whole body of a faulted_ function, its return included. Arguments a call lacks are
   given as 0, and the real call is handed over as an expression, not as a result. */
#define POINTER_CALL(name, a1, a2, a3, real_call) MURN_LIBC_CALL(name, void *, NULL, a1, a2, a3, real_call)

/* Kept out of line, so that an unarmed malloc costs little more than the armed test. The caller is
   taken in malloc and passed down, as from here the immediate caller would be malloc itself. */
static __attribute__((noinline)) void *faulted_malloc(size_t size, const void *caller) {
    POINTER_CALL(malloc, size, 0, 0, real_malloc(size));
}

MURN_LIBC_EXPORT void *malloc(size_t size) {
    if (MURN_LIBC_ARMED(malloc)) {
        return faulted_malloc(size, MURN_LIBC_CALLER);
    }
    return real_malloc(size);
}

static __attribute__((noinline)) void *faulted_calloc(size_t count, size_t size, const void *caller) {
    POINTER_CALL(calloc, count, size, 0, real_calloc(count, size));
}

MURN_LIBC_EXPORT void *calloc(size_t count, size_t size) {
    if (MURN_LIBC_ARMED(calloc)) {
        return faulted_calloc(count, size, MURN_LIBC_CALLER);
    }
    return real_calloc(count, size);
}

static __attribute__((noinline)) void *faulted_realloc(void *block, size_t size, const void *caller) {
    POINTER_CALL(realloc, block, size, 0, real_realloc(block, size));
}

MURN_LIBC_EXPORT void *realloc(void *block, size_t size) {
    if (MURN_LIBC_ARMED(realloc)) {
        return faulted_realloc(block, size, MURN_LIBC_CALLER);
    }
    return real_realloc(block, size);
}

/* Ownership is tested before the allocators are looked up: a block handed out early may be freed
   long after the real free is available, and that free never allocated it. */
MURN_LIBC_EXPORT void free(void *block) {
    if (block == NULL || murn_libc_bootstrap_owns(block)) {
        return;
    }
    const struct murn_libc_allocator_set *real = murn_libc_allocators();
    if (real != NULL) {
        real->free(block);
    }
}

static __attribute__((noinline)) void *faulted_reallocarray(void *block, size_t count, size_t size,
                                                             const void *caller) {
    POINTER_CALL(reallocarray, block, count, size, MURN_REAL(reallocarray)(block, count, size));
}

MURN_LIBC_EXPORT void *reallocarray(void *block, size_t count, size_t size) {
    if (MURN_LIBC_ARMED(reallocarray)) {
        return faulted_reallocarray(block, count, size, MURN_LIBC_CALLER);
    }
    return MURN_REAL(reallocarray)(block, count, size);
}

static __attribute__((noinline)) int faulted_posix_memalign(void **out, size_t alignment, size_t size,
                                                            const void *caller) {
    struct murn_libc_call call;
    /* Written out because the result is an error number, not a pointer. Any answer but
       MURN_LIBC_REAL skips the real call, so *out is not written here. */
    if (murn_libc_begin(MURN_LIBC_posix_memalign, (uintptr_t)out, alignment, size, caller, 0, 0, &call) !=
        MURN_LIBC_REAL) {
        return call.error;
    }
    /* The result is held so that murn_libc_end comes after the real call and before the return;
       the skipped path above does not reach it. */
    const int result = MURN_REAL(posix_memalign)(out, alignment, size);
    murn_libc_end(&call);
    return result;
}

MURN_LIBC_EXPORT int posix_memalign(void **out, size_t alignment, size_t size) {
    if (MURN_LIBC_ARMED(posix_memalign)) {
        return faulted_posix_memalign(out, alignment, size, MURN_LIBC_CALLER);
    }
    return MURN_REAL(posix_memalign)(out, alignment, size);
}

/* Shared by aligned_alloc and memalign, with the real function as a parameter so that each still
   ends in its own. */
static __attribute__((noinline)) void *faulted_aligned_alloc(void *(*real)(size_t, size_t), size_t alignment,
                                                              size_t size, const void *caller) {
    POINTER_CALL(aligned_alloc, alignment, size, 0, real(alignment, size));
}

MURN_LIBC_EXPORT void *aligned_alloc(size_t alignment, size_t size) {
    if (MURN_LIBC_ARMED(aligned_alloc)) {
        return faulted_aligned_alloc(MURN_REAL(aligned_alloc), alignment, size, MURN_LIBC_CALLER);
    }
    return MURN_REAL(aligned_alloc)(alignment, size);
}

MURN_LIBC_EXPORT void *memalign(size_t alignment, size_t size) {
    /* Tests aligned_alloc, not memalign: arming that one name covers both functions. */
    if (MURN_LIBC_ARMED(aligned_alloc)) {
        return faulted_aligned_alloc(MURN_REAL(memalign), alignment, size, MURN_LIBC_CALLER);
    }
    return MURN_REAL(memalign)(alignment, size);
}

static __attribute__((noinline)) char *faulted_strdup(char *(*real)(const char *), const char *s,
                                                      const void *caller) {
    POINTER_CALL(strdup, s, 0, 0, real(s));
}

MURN_LIBC_EXPORT char *strdup(const char *s) {
    if (MURN_LIBC_ARMED(strdup)) {
        return faulted_strdup(MURN_REAL(strdup), s, MURN_LIBC_CALLER);
    }
    return MURN_REAL(strdup)(s);
}

MURN_LIBC_EXPORT char *__strdup(const char *s) {
    if (MURN_LIBC_ARMED(strdup)) {
        /* Armed under strdup's name, so a call by the underscored name is not missed, while the
           real call still goes to __strdup. */
        return faulted_strdup(MURN_REAL(__strdup), s, MURN_LIBC_CALLER);
    }
    return MURN_REAL(__strdup)(s);
}

static __attribute__((noinline)) char *faulted_strndup(char *(*real)(const char *, size_t), const char *s,
                                                       size_t n, const void *caller) {
    /* n is passed on as the caller gave it, not as the length copied: for "abc" and 10 it is 10,
       though the copy takes 4 bytes with its terminator. */
    POINTER_CALL(strndup, s, n, 0, real(s, n));
}

MURN_LIBC_EXPORT char *strndup(const char *s, size_t n) {
    if (MURN_LIBC_ARMED(strndup)) {
        return faulted_strndup(MURN_REAL(strndup), s, n, MURN_LIBC_CALLER);
    }
    return MURN_REAL(strndup)(s, n);
}

MURN_LIBC_EXPORT char *__strndup(const char *s, size_t n) {
    if (MURN_LIBC_ARMED(strndup)) {
        return faulted_strndup(MURN_REAL(__strndup), s, n, MURN_LIBC_CALLER);
    }
    return MURN_REAL(__strndup)(s, n);
}
