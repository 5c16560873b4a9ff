/* SPDX-License-Identifier: MIT */
/* OWN_FRAME: a function that keeps its own frame and name in every build
 * (no inlining, cloning or tail call), for the tests of site=, which name
 * the functions of a call site. */
#ifndef MURN_TEST_OWN_FRAME_H
#define MURN_TEST_OWN_FRAME_H

#if defined(__clang__)
#define OWN_FRAME __attribute__((noinline))
#else
#define OWN_FRAME __attribute__((noipa))
#endif

#endif
