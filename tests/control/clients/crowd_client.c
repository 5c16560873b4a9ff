/* SPDX-License-Identifier: MIT */
/* Many records of one module that share the library's per-address locking
 * (records a multiple of 2 KiB apart did, with one lock for 64 of them)
 * are inside their handlers at once, while threads race on a FIP armed for
 * one firing whose record shares that locking too: it still fires once.
 *
 *   crowd_client crowded BLOCKERS RACERS */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <time.h>

#include "client.h"

/* 1400 records after the dummy one: enough for 20 records sharing a lock
 * with the first point on 32-bit targets too. */
FIP_MODULE(crowd);
#define CROWD_1(p) FIP_DECLARE(crowd, p, "one of a crowd");
#define CROWD_10(p) \
    CROWD_1(p##0) CROWD_1(p##1) CROWD_1(p##2) CROWD_1(p##3) CROWD_1(p##4) \
    CROWD_1(p##5) CROWD_1(p##6) CROWD_1(p##7) CROWD_1(p##8) CROWD_1(p##9)
#define CROWD_100(p) \
    CROWD_10(p##0) CROWD_10(p##1) CROWD_10(p##2) CROWD_10(p##3) CROWD_10(p##4) \
    CROWD_10(p##5) CROWD_10(p##6) CROWD_10(p##7) CROWD_10(p##8) CROWD_10(p##9)
CROWD_100(a0) CROWD_100(a1) CROWD_100(a2) CROWD_100(a3) CROWD_100(a4) CROWD_100(a5) CROWD_100(a6)
CROWD_100(a7) CROWD_100(a8) CROWD_100(a9) CROWD_100(b0) CROWD_100(b1) CROWD_100(b2) CROWD_100(b3)

#define MAX_THREADS 32

static atomic_int blocked;
static atomic_int release_blockers;
static atomic_int racers_waiting;
static int racers;
static atomic_int fired;
static int32_t target_id;

/* The records whose addresses differ by a multiple of 2 KiB from the target's. */
static size_t lock_stride(void) {
    size_t a = 2048, b = sizeof(fip_entry_t);
    while (b != 0) {
        const size_t t = a % b;
        a = b;
        b = t;
    }
    return 2048 / a;
}

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    if (id == target_id) {
        /* every racer is past the armed check before any is admitted */
        atomic_fetch_add(&racers_waiting, 1);
        while (atomic_load(&racers_waiting) < racers) {
            sched_yield();
        }
    }
    return 0;
}

static int32_t block(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&blocked, 1);
    while (!atomic_load(&release_blockers)) {
        sched_yield();
    }
    return 1;
}

/* Lingers, so that every racer admitted beside it is admitted while it runs. */
static int32_t race(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    const struct timespec linger = {0, 100 * 1000 * 1000};
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&fired, 1);
    nanosleep(&linger, NULL);
    return 1;
}

static fip_action_t actions[] = {{1, "block", block}, {2, "race", race}};

static void *evaluate(void *arg) {
    const int32_t id = (int32_t)(intptr_t)arg;
    return (void *)(intptr_t)fip_check_and_process_impl("crowd", id, 1, 2, 3, 4);
}

static void crowded(int argc, char **argv) {
    pthread_t blockers[MAX_THREADS], racing[MAX_THREADS];
    const fip_entry_t *target = fip_root_crowd.fip_start + 1;
    const size_t stride = lock_stride();
    int n, i;
    long returned_one = 0;
    CLIENT_CHECK(argc == 2);
    n = atoi(argv[0]);
    racers = atoi(argv[1]);
    CLIENT_CHECK(n >= 1 && n <= MAX_THREADS && racers >= 1 && racers <= MAX_THREADS);
    CLIENT_CHECK(fip_module_init("crowd", 2, NULL, comparator, actions) == 0);
    libmurn_terminate();
    CLIENT_CHECK(1 + (size_t)n * stride < (size_t)fip_root_crowd.num_fips);
    target_id = target->id;
    for (i = 0; i < n; ++i) {
        const int32_t id = target[(size_t)(i + 1) * stride].id;
        fip_enable("crowd", id, 1000, 1, NULL);
        pthread_create(&blockers[i], NULL, evaluate, (void *)(intptr_t)id);
    }
    while (atomic_load(&blocked) < n) {
        sched_yield();
    }
    fip_enable("crowd", target_id, 1, 2, NULL);
    for (i = 0; i < racers; ++i) {
        pthread_create(&racing[i], NULL, evaluate, (void *)(intptr_t)target_id);
    }
    for (i = 0; i < racers; ++i) {
        void *r;
        pthread_join(racing[i], &r);
        returned_one += (intptr_t)r == 1;
    }
    atomic_store(&release_blockers, 1);
    for (i = 0; i < n; ++i) {
        pthread_join(blockers[i], NULL);
    }
    printf("blocked=%d racers=%d fired=%d returned-1=%ld enabled=%d repeat=%d\n", atomic_load(&blocked), racers,
           atomic_load(&fired), returned_one, (int)target->enabled, (int)target->repeat_count);
}

static const client_scenario_t scenarios[] = {
    {"crowded", crowded},
};

CLIENT_MAIN(scenarios)
