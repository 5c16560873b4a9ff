#include "alloc_fail.h"

#include <malloc.h>

/* The allocator the client's functions hand the work on to: the C library's,
 * or the sanitizer's when a sanitizer owns the heap. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REAL_CALLOC __interceptor_calloc
#define REAL_REALLOC __interceptor_realloc
#else
#define REAL_CALLOC __libc_calloc
#define REAL_REALLOC __libc_realloc
#endif
extern void *REAL_CALLOC(size_t count, size_t size);
extern void *REAL_REALLOC(void *block, size_t size);

static int counting;
static int calls;
static int failing_call;

static int fails_now(void) {
    if (!counting) {
        return 0;
    }
    ++calls;
    return calls == failing_call;
}

void *calloc(size_t count, size_t size) {
    return fails_now() ? NULL : REAL_CALLOC(count, size);
}

void *realloc(void *block, size_t size) {
    return fails_now() ? NULL : REAL_REALLOC(block, size);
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

size_t alloc_heap_in_use(void) {
    return mallinfo2().uordblks;
}
