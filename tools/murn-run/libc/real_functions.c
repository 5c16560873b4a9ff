/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include "real_functions.h"

#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Depth of this thread's lookups: nonzero inside dlsym. */
static __thread int lookups __attribute__((tls_model("initial-exec")));

/* Written only by the thread that moves the state from 0 to 1. Another thread may read the
   pointers once an acquire load of the state gives 2, which pairs with the release store made
   after the last of the four. */
struct murn_libc_allocator_set murn_libc_found_allocators;
/* 0: not found yet, 1: being found (by one thread), 2: found. */
int murn_libc_allocators_state;

/* The count is raised around dlsym alone, so an allocation that dlsym makes on this thread comes
   back to murn_libc_find_allocators with lookups nonzero. */
static void *lookup(const char *name) {
    ++lookups;
    void *found = dlsym(RTLD_NEXT, name);
    --lookups;
    if (found == NULL) {
        /* Written with write(2), since the stdio functions are themselves found through this
           lookup. */
        static const char before[] = "murn-run --libc: the C library has no ";
        const size_t length = strlen(name);
        if (write(STDERR_FILENO, before, sizeof before - 1) < 0 || write(STDERR_FILENO, name, length) < 0 ||
            write(STDERR_FILENO, "\n", 1) < 0) {
            abort();
        }
        abort();
    }
    return found;
}

const struct murn_libc_allocator_set *murn_libc_find_allocators(void) {
    struct murn_libc_allocator_set *const allocators = &murn_libc_found_allocators;
    if (__atomic_load_n(&murn_libc_allocators_state, __ATOMIC_ACQUIRE) == 2) {
        return allocators;
    }
    /* This thread may be the one that set the state to 1, and waiting for 2 below would then never
       end. */
    if (lookups != 0) {
        return NULL;
    }
    int expected = 0;
    if (__atomic_compare_exchange_n(&murn_libc_allocators_state, &expected, 1, 0, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
        allocators->malloc = (void *(*)(size_t))lookup("malloc");
        allocators->calloc = (void *(*)(size_t, size_t))lookup("calloc");
        allocators->realloc = (void *(*)(void *, size_t))lookup("realloc");
        allocators->free = (void (*)(void *))lookup("free");
        /* Must stay after the four stores: readers that see 2 use the pointers without another
           check. */
        __atomic_store_n(&murn_libc_allocators_state, 2, __ATOMIC_RELEASE);
        return allocators;
    }
    /* Another thread is finding them: a few lookups' time. */
    while (__atomic_load_n(&murn_libc_allocators_state, __ATOMIC_ACQUIRE) != 2) {
        sched_yield();
    }
    return allocators;
}

void *murn_libc_next(const char *name) {
    /* Inside another lookup (null) the allocators are being found already. */
    (void)murn_libc_allocators();
    return lookup(name);
}
