/* SPDX-License-Identifier: MIT */
/*
 * The client's own calloc and realloc, which preempt the C library's for
 * libmurn.so and libmurn_ctl.so as well: while counting they count every
 * call, and the one numbered fail_at (1 for the first) returns NULL.
 */
#ifndef MURN_TEST_ALLOC_FAIL_H
#define MURN_TEST_ALLOC_FAIL_H

#include <stddef.h>

/* Starts counting; fail_at 0 fails no call. */
void alloc_count(int fail_at);

/* Stops counting; returns the calls counted. */
int alloc_stop(void);

/* Opens a window: blocks calloc and realloc hand out from now on are watched
 * until they are freed. */
void alloc_watch(void);

/* Closes the window; returns the watched blocks not freed. */
int alloc_unwatch(void);

#endif
