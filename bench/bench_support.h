/* SPDX-License-Identifier: MIT */
/* What the benchmark image and the callgrind probe share: the points they
 * check inline, the module set-up, and the plain walk and scan the library's
 * lookup and scan are compared with. */
#ifndef MURN_BENCH_SUPPORT_H
#define MURN_BENCH_SUPPORT_H

#include <stdint.h>

#include "murn.h"

#ifdef __cplusplus
extern "C" {
#endif

FIP_EXTERN(hot, disarmed);
FIP_EXTERN(hot, fires);
FIP_EXTERN(hot, rejects);
FIP_EXTERN(hot, toggle);

/* The M values and F values of the direct-call cases. */
#define BENCH_M_COUNT 4
#define BENCH_F_COUNT 3
extern const int bench_m_values[BENCH_M_COUNT];
extern const int bench_f_values[BENCH_F_COUNT];

/* "target_m<M>_f<F>": the module with F FIPs placed at the end of the first M
 * (+0, +1 or +2 for F = 4, 64, 1024) root records. */
const char *bench_target_name(int m, int f);

/* Root records a plain walk passes to reach a target module, itself included. */
int bench_target_position(int m, int f);

/* Modules of the threaded cases: thr_00 .. thr_15, one per thread. */
#define BENCH_THREAD_MODULES 16

/* "thr_<NN>" for thread t (0-based, below BENCH_THREAD_MODULES). */
const char *bench_thread_module(int t);

/* The armed point of thread t's module: its "fires" point, or its "rejects"
 * point when rejects is nonzero. */
const fip_entry_t *bench_thread_point(int t, int rejects);

/* Initialises every target and report module, hot and the thread modules
 * (one action, whose handler returns 1; a comparator that rejects only the
 * "rejects" points), then arms every "fires" and "rejects" point with no
 * repeat limit and no user data. The first call also opens the debug log. */
void bench_init_modules(void);

/* The lookup and scan of a disarmed check as a plain walk makes them: a
 * bounded name comparison per root record up to the module, then a pass over
 * every one of its records. Evaluates nothing: for disarmed points only. */
int32_t plain_walk_check(const char *module, int32_t fip_id);

#ifdef __cplusplus
}
#endif

#endif
