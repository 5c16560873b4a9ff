/* SPDX-License-Identifier: MIT */
/*
 * Memory for the allocations the dynamic linker makes while it looks up the
 * C library's allocation functions for this library (before there is a
 * malloc to call): a static arena, handed out from its start and never given
 * back. Lock-free, so a thread or signal handler that allocates meanwhile
 * takes its share.
 */
#ifndef MURN_LIBC_BOOTSTRAP_HEAP_H
#define MURN_LIBC_BOOTSTRAP_HEAP_H

#include <stddef.h>

/* size bytes aligned to `alignment` (a power of two up to 64), zero-filled,
 * or NULL when the arena is used up. */
void *murn_libc_bootstrap_alloc(size_t size, size_t alignment);

/* Whether p is one of the arena's blocks; free() leaves those alone. */
int murn_libc_bootstrap_owns(const void *p);

/* The size asked for a block of the arena. */
size_t murn_libc_bootstrap_size(const void *p);

#endif /* MURN_LIBC_BOOTSTRAP_HEAP_H */
