/* SPDX-License-Identifier: MIT */
#include "libc_helper.h"

#include <stdlib.h>
#include <unistd.h>

static void *volatile kept;

int libc_helper_alloc(void) {
    kept = malloc(40);
    const int got = kept != NULL;
    free(kept);
    return got;
}

int libc_helper_dup(void) {
    const int fd = dup(1);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}
