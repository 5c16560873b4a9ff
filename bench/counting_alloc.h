/* SPDX-License-Identifier: MIT */
/* Calls of the C allocator made in this process so far. */
#ifndef MURN_BENCH_COUNTING_ALLOC_H
#define MURN_BENCH_COUNTING_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* malloc, calloc, realloc and the aligned allocations. */
uint64_t counted_allocations(void);

/* free of a block (free(NULL) is not counted). */
uint64_t counted_releases(void);

#ifdef __cplusplus
}
#endif

#endif
