/* SPDX-License-Identifier: MIT */
#include "bench_support.h"

#include <stdio.h>
#include <string.h>

/* Prepares the modules the benchmarks check and provides a linear walk of the root section to
   compare the library with. Set-up names a target for each M and F pair and initialises it without
   actions, then gives "hot" and the thread modules one shared action table and a comparator that
   rejects by id. The thread comparator reads its id from a static variable, which set-up fills
   before it arms the points. Thread points are found by walking the root records to the module and
   stepping a fixed distance into its records. */
const int bench_m_values[BENCH_M_COUNT] = {1, 8, 64, 512};
const int bench_f_values[BENCH_F_COUNT] = {4, 64, 1024};

/* Gives -1 for a value outside bench_f_values. bench_target_position adds the result without
   checking it, so f has to come from that table. */
static int f_index(int f) {
    int i;
    for (i = 0; i < BENCH_F_COUNT; ++i) {
        if (bench_f_values[i] == f) {
            return i;
        }
    }
    return -1;
}

/* Hands out the slots of a static ring in turn, so a returned name holds until twelve more calls
   have been made. The ring position is a plain static: call this from one thread at a time. */
const char *bench_target_name(int m, int f) {
    static char names[BENCH_M_COUNT * BENCH_F_COUNT][32];
    static int next;
    char *name = names[next++ % (BENCH_M_COUNT * BENCH_F_COUNT)];
    snprintf(name, sizeof names[0], "target_m%d_f%d", m, f);
    return name;
}

/* For m = 8 and f = 1024 the index is 2, so the position is 10. */
int bench_target_position(int m, int f) {
    return m + f_index(f);
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

/* A nonzero result turns the occasion away before the action runs. */
static int32_t accept_all_but_rejects(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                  uintptr_t a4, void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return id == fip_entry_hot_rejects.id ? 1 : 0;
}

static fip_action_t hot_actions[] = {{1, "fire", fire}};

/* Thread modules: every one holds its "rejects" point at the same index. */
static int32_t thread_rejects_id;

static int32_t accept_all_but_thread_rejects(int32_t id, const char *module, uintptr_t a1, uintptr_t a2,
                                             uintptr_t a3, uintptr_t a4, void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return id == thread_rejects_id ? 1 : 0;
}

const char *bench_thread_module(int t) {
    static const char *const names[BENCH_THREAD_MODULES] = {
        "thr_00", "thr_01", "thr_02", "thr_03", "thr_04", "thr_05", "thr_06", "thr_07",
        "thr_08", "thr_09", "thr_10", "thr_11", "thr_12", "thr_13", "thr_14", "thr_15",
    };
    return names[t];
}

/* The comparison is bounded by the size of the name field, so a name that fills it needs no
   terminator. bench_thread_point dereferences the result unchecked: a thread module must have a
   root record in the image. */
static const fip_root_t *thread_root(int t) {
    const char *name = bench_thread_module(t);
    const fip_root_t *root;
    for (root = __start_dalk_fip_root; root < __stop_dalk_fip_root; ++root) {
        if (strncmp(root->name, name, sizeof root->name) == 0) {
            return root;
        }
    }
    return NULL;
}

/* Records in declaration order: the dummy record, fires, rejects. */
const fip_entry_t *bench_thread_point(int t, int rejects) {
    return thread_root(t)->fip_start + (rejects ? 2 : 1);
}

void bench_init_modules(void) {
    static const char *const reports[] = {"report_f100", "report_f1000", "report_f10000"};
    int m;
    int f;
    size_t r;
    for (m = 0; m < BENCH_M_COUNT; ++m) {
        for (f = 0; f < BENCH_F_COUNT; ++f) {
            fip_module_init(bench_target_name(bench_m_values[m], bench_f_values[f]), 0, NULL, NULL, NULL);
        }
    }
    for (r = 0; r < sizeof reports / sizeof reports[0]; ++r) {
        fip_module_init(reports[r], 0, NULL, NULL, NULL);
    }
    fip_module_init("hot", 1, NULL, accept_all_but_rejects, hot_actions);
    fip_enable("hot", fip_entry_hot_fires.id, 0, 1, NULL);
    fip_enable("hot", fip_entry_hot_rejects.id, 0, 1, NULL);
    for (m = 0; m < BENCH_THREAD_MODULES; ++m) {
        const char *name = bench_thread_module(m);
        fip_module_init(name, 1, NULL, accept_all_but_thread_rejects, hot_actions);
        /* Set before the two arming calls, so the comparator knows the id from the first armed
           occasion. One variable can serve all the thread modules only while the id is the same in
           each. */
        thread_rejects_id = bench_thread_point(m, 1)->id;
        fip_enable(name, bench_thread_point(m, 0)->id, 0, 1, NULL);
        fip_enable(name, thread_rejects_id, 0, 1, NULL);
    }
}

int32_t plain_walk_check(const char *module, int32_t fip_id) {
    const fip_root_t *root;
    for (root = __start_dalk_fip_root; root < __stop_dalk_fip_root; ++root) {
        if (strncmp(root->name, module, sizeof root->name) == 0) {
            const int32_t n = __atomic_load_n(&root->num_fips, __ATOMIC_RELAXED);
            int32_t i;
            for (i = 0; i < n; ++i) {
                const fip_entry_t *e = root->fip_start + i;
                /* The flag is tested first, so a scan of 64 disarmed records loads 64 flags and no
                   id. */
                if (__atomic_load_n(&e->enabled, __ATOMIC_RELAXED) != 0 &&
                    __atomic_load_n(&e->id, __ATOMIC_RELAXED) == fip_id) {
                    return 1;
                }
            }
            return 0;
        }
    }
    return 0;
}
