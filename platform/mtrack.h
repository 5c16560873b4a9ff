/* SPDX-License-Identifier: MIT */
/*
 * mtrack: stand-in for the platform's tracked-memory allocator.
 *
 * libmurn.so releases a FIP's user data with mtrack_free(); on the target the
 * platform's own allocator provides it, and a client image that defines its
 * own mtrack_free preempts this one. The stand-in also lets tests see how many
 * blocks are live and whether a block was released twice.
 */
#ifndef MTRACK_H
#define MTRACK_H

#include <stddef.h>

#if defined(MTRACK_BUILDING_LIBRARY)
#define MTRACK_API __attribute__((visibility("default")))
#else
#define MTRACK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled block of size bytes (at least 1), or NULL when out of memory. */
MTRACK_API void *mtrack_alloc(size_t size);

/* Releases a block of mtrack_alloc. NULL does nothing; a pointer that is not a
 * live block (released already, or never allocated here) is counted as a bad
 * release and otherwise ignored. */
MTRACK_API void mtrack_free(void *block);

/* Blocks allocated and not yet released. */
MTRACK_API size_t mtrack_live_blocks(void);

/* Releases of pointers that were not live blocks. */
MTRACK_API size_t mtrack_bad_frees(void);

/* Blocks allocated and released since the process started. */
MTRACK_API size_t mtrack_total_allocs(void);
MTRACK_API size_t mtrack_total_frees(void);

/* Whether block is a live block of this allocator. */
MTRACK_API int mtrack_is_live(const void *block);

#ifdef __cplusplus
}
#endif

#endif /* MTRACK_H */
