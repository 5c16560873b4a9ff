/* SPDX-License-Identifier: MIT */
/* A library libc_client loads with dlopen() while it runs: one malloc. */
#include <stdlib.h>

__attribute__((visibility("default"))) int libc_plugin_alloc(void);

static void *volatile kept;

int libc_plugin_alloc(void) {
    kept = malloc(40);
    const int got = kept != NULL;
    free(kept);
    return got;
}
