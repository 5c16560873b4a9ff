/* SPDX-License-Identifier: MIT */
/* A library of the program's own, whose allocations caller= tells apart
 * from the program's. */
#ifndef LIBC_HELPER_H
#define LIBC_HELPER_H

/* 1 when its malloc got a block, 0 when it got NULL. */
int libc_helper_alloc(void);

#endif
