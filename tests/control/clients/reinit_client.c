/* SPDX-License-Identifier: MIT */
/* fip_module_init run again and again, with a one-row table and then a
 * larger one, while other threads evaluate the module: every evaluation uses
 * one initialisation's table, row count and comparator together. The one-row
 * table is the first row of an array whose other rows a mixed pairing (that
 * row's address with the larger row count) would reach; under AddressSanitizer
 * a read past a table would be caught besides.
 *
 *   reinit_client race EVALUATORS ROUNDS */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>

#include "client.h"

FIP_MODULE(reinit);
FIP_DECLARE(reinit, point, "evaluated while its module is initialised again");

#define BIG_ROWS 64
#define ARMED_ACTION 64

static atomic_int stop;
static atomic_long evaluations;
static atomic_long fired;
static atomic_long mispaired;

/* Which table's comparator the thread's evaluation ran last. */
static __thread int compared_with;

static int32_t small_comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                uintptr_t a4, void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    compared_with = 1;
    return 0;
}

static int32_t big_comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                              uintptr_t a4, void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    compared_with = 2;
    return 0;
}

static int32_t big_handler(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    if (compared_with != 2) {
        atomic_fetch_add(&mispaired, 1); /* the large table with the small one's comparator */
    }
    atomic_fetch_add(&fired, 1);
    return 1;
}

/* Reached only through the one-row table's address with a larger row count. */
static int32_t past_the_table(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&mispaired, 1);
    return 1;
}

static int32_t unused(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}

static fip_action_t small_rows[BIG_ROWS]; /* row 0 is the table; the rest lie past it */
static fip_action_t big_rows[BIG_ROWS];

static void fill_tables(void) {
    int i;
    small_rows[0] = (fip_action_t){1, "the only row", unused};
    for (i = 1; i < BIG_ROWS; ++i) {
        small_rows[i] = (fip_action_t){ARMED_ACTION, "past the table", past_the_table};
    }
    for (i = 0; i < BIG_ROWS; ++i) {
        big_rows[i] = (fip_action_t){i + 1, "a row", i + 1 == ARMED_ACTION ? big_handler : unused};
    }
}

static void *evaluator(void *arg) {
    (void)arg;
    while (!atomic_load(&stop)) {
        FIP_CHECK(reinit, point, 1, 2, 3, 4);
        atomic_fetch_add(&evaluations, 1);
    }
    return NULL;
}

static void race(int argc, char **argv) {
    pthread_t threads[16];
    int n, rounds, i;
    CLIENT_CHECK(argc == 2);
    n = atoi(argv[0]);
    rounds = atoi(argv[1]);
    CLIENT_CHECK(n >= 1 && n <= 16 && rounds >= 1);
    fill_tables();
    CLIENT_CHECK(fip_module_init("reinit", BIG_ROWS, NULL, big_comparator, big_rows) == 0);
    libmurn_terminate();
    fip_enable("reinit", fip_entry_reinit_point.id, 0, ARMED_ACTION, NULL);
    for (i = 0; i < n; ++i) {
        pthread_create(&threads[i], NULL, evaluator, NULL);
    }
    while (atomic_load(&fired) == 0) {
        sched_yield(); /* the evaluators are under way before the tables change */
    }
    for (i = 0; i < rounds; ++i) {
        fip_module_init("reinit", 1, NULL, small_comparator, small_rows);
        fip_module_init("reinit", BIG_ROWS, NULL, big_comparator, big_rows);
    }
    atomic_store(&stop, 1);
    for (i = 0; i < n; ++i) {
        pthread_join(threads[i], NULL);
    }
    printf("evaluations: %s fired: %s mispaired: %ld\n", atomic_load(&evaluations) > 0 ? "some" : "none",
           atomic_load(&fired) > 0 ? "some" : "none", atomic_load(&mispaired));
}

static const client_scenario_t scenarios[] = {
    {"race", race},
};

CLIENT_MAIN(scenarios)
