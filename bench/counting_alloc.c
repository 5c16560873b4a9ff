/* SPDX-License-Identifier: MIT */
/* Counts every call of the C allocator in this process: the executable's
 * definitions come first in symbol lookup, so libmurn.so, libfiu, the C and
 * C++ libraries all reach these, which forward to the C library's own. */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "counting_alloc.h"

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *block);

static uint64_t allocations;
static uint64_t releases;

static void count(uint64_t *counter) {
    __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

uint64_t counted_allocations(void) {
    return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

uint64_t counted_releases(void) {
    return __atomic_load_n(&releases, __ATOMIC_RELAXED);
}

void *malloc(size_t size) {
    count(&allocations);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    count(&allocations);
    return __libc_calloc(n, size);
}

void *realloc(void *block, size_t size) {
    count(&allocations);
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size);
void *memalign(size_t alignment, size_t size) {
    count(&allocations);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size);
void *aligned_alloc(size_t alignment, size_t size) {
    count(&allocations);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size);
int posix_memalign(void **out, size_t alignment, size_t size) {
    void *block;
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    count(&allocations);
    block = __libc_memalign(alignment, size);
    if (block == NULL) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

void free(void *block) {
    if (block != NULL) {
        count(&releases);
    }
    __libc_free(block);
}
