/* SPDX-License-Identifier: MIT */
#include "alloc_fail.h"

#include <stddef.h>

/* The allocator the client's functions hand the work on to: the C library's,
 * or the sanitizer's when a sanitizer owns the heap. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REAL_CALLOC __interceptor_calloc
#define REAL_REALLOC __interceptor_realloc
#define REAL_FREE __interceptor_free
#else
#define REAL_CALLOC __libc_calloc
#define REAL_REALLOC __libc_realloc
#define REAL_FREE __libc_free
#endif
extern void *REAL_CALLOC(size_t count, size_t size);
extern void *REAL_REALLOC(void *block, size_t size);
extern void REAL_FREE(void *block);

/* The dynamic linker frees memory through these before ThreadSanitizer has
 * set up the thread they run on: they must not be instrumented for it. */
#if defined(__SANITIZE_THREAD__)
#define NOT_FOR_TSAN __attribute__((no_sanitize("thread")))
#else
#define NOT_FOR_TSAN
#endif

/* Blocks handed out through calloc and realloc while a window is open, and
 * not released yet: what an operation leaves behind, whatever the C
 * library's own caches keep. */
#define MAX_WATCHED 256
static void *watched[MAX_WATCHED];
static int watched_count;
static int watching;

NOT_FOR_TSAN static void watch(void *block) {
    if (watching && block != NULL && watched_count < MAX_WATCHED) {
        watched[watched_count++] = block;
    }
}

NOT_FOR_TSAN static void unwatch(void *block) {
    int i;
    for (i = 0; i < watched_count; ++i) {
        if (watched[i] == block) {
            watched[i] = watched[--watched_count];
            return;
        }
    }
}

static int counting;
static int calls;
static int failing_call;

NOT_FOR_TSAN static int fails_now(void) {
    if (!counting) {
        return 0;
    }
    ++calls;
    return calls == failing_call;
}

NOT_FOR_TSAN void *calloc(size_t count, size_t size) {
    void *block = fails_now() ? NULL : REAL_CALLOC(count, size);
    watch(block);
    return block;
}

NOT_FOR_TSAN void *realloc(void *block, size_t size) {
    void *moved = fails_now() ? NULL : REAL_REALLOC(block, size);
    if (moved != NULL) {
        unwatch(block);
        watch(moved);
    }
    return moved;
}

NOT_FOR_TSAN void free(void *block) {
    unwatch(block);
    REAL_FREE(block);
}

void alloc_watch(void) {
    watched_count = 0;
    watching = 1;
}

int alloc_unwatch(void) {
    watching = 0;
    return watched_count;
}

void alloc_count(int fail_at) {
    calls = 0;
    failing_call = fail_at;
    counting = 1;
}

int alloc_stop(void) {
    counting = 0;
    failing_call = 0;
    return calls;
}

