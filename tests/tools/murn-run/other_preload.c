/* SPDX-License-Identifier: MIT */
/* A library a user preloads for reasons of their own: it says so when loaded. */
#include <stdio.h>

__attribute__((constructor)) static void loaded(void) {
    fputs("other preload loaded\n", stderr);
}
