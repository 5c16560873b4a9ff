/* SPDX-License-Identifier: MIT */
#include "libc_helper.h"

#include <stdlib.h>

/* Volatile so that the compiler cannot elide the malloc/free pair. */
static void *volatile kept;

int libc_helper_alloc(void) {
    kept = malloc(40);
    const int got = kept != NULL;
    free(kept);
    return got;
}
