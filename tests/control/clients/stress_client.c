/* SPDX-License-Identifier: MIT */
/* Threads evaluate one FIP while others re-arm and disarm it. The client
 * provides its own mtrack_free, which preempts the platform's for libmurn.so
 * too: blobs are never really freed, so each arming keeps a unique blob that
 * counts its handler runs, its releases, and the callbacks using it when it
 * was released. */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>

#include "client.h"

FIP_MODULE(stress);
FIP_DECLARE(stress, hot, "reached by every evaluating thread");

typedef struct blob {
    atomic_int runs;
    atomic_int releases;
    atomic_int in_use;  /* callbacks running with it */
    int repeat;
} blob_t;

#define MAX_ARMINGS 20000
static blob_t arming_blobs[MAX_ARMINGS];
static atomic_int armings;
static atomic_int foreign_releases;
static atomic_int stop;
static atomic_long total_runs;
static atomic_int released_in_use;
static int linger; /* callbacks yield a while: a window for releases to race in */

/* slow_callback: the callback that waits, on the first evaluation only. */
enum { wait_nowhere, wait_in_comparator, wait_in_handler };
static atomic_int wait_in;
static atomic_int waiting;
static atomic_int go_on;
static void *handler_blob;

void mtrack_free(void *block) {
    blob_t *b = block;
    if (b < arming_blobs || b >= arming_blobs + MAX_ARMINGS) {
        atomic_fetch_add(&foreign_releases, 1);
        return;
    }
    if (atomic_load(&b->in_use) > 0) {
        atomic_fetch_add(&released_in_use, 1);
    }
    atomic_fetch_add(&b->releases, 1);
}

/* A callback holds its blob from enter to leave. */
static void enter(void *data) {
    int i;
    if (data != NULL) {
        atomic_fetch_add(&((blob_t *)data)->in_use, 1);
    }
    for (i = 0; i < linger; ++i) {
        sched_yield();
    }
}

static void leave(void *data) {
    if (data != NULL) {
        atomic_fetch_sub(&((blob_t *)data)->in_use, 1);
    }
}

/* The first callback of an evaluation that reaches `where` waits there
 * until told to go on. */
static void wait_if(int where) {
    int expected = where;
    if (atomic_compare_exchange_strong(&wait_in, &expected, wait_nowhere)) {
        atomic_store(&waiting, 1);
        while (!atomic_load(&go_on)) {
            sched_yield();
        }
    }
}

/* comparator_rearms: the first comparator to run re-arms the FIP for
 * rearm_count firings with the second blob, and returns only once that many
 * handlers of the re-arming run; those wait until its evaluation is over. */
static int rearm_count;
static atomic_int comparator_rearmed;
static atomic_int rearming_lingering;
static atomic_int rearmer_done;
static __thread int is_rearmer;

static void rearm_if_first(int32_t id) {
    int expected = 0;
    if (rearm_count > 0 && atomic_compare_exchange_strong(&comparator_rearmed, &expected, 1)) {
        is_rearmer = 1;
        fip_enable("stress", id, rearm_count, 4, &arming_blobs[1]);
        while (atomic_load(&rearming_lingering) < rearm_count) {
            sched_yield();
        }
    }
}

static int32_t accept(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    wait_if(wait_in_comparator);
    rearm_if_first(id);
    leave(data);
    return 0;
}

static int32_t count_run(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    if (data != NULL) {
        atomic_fetch_add(&((blob_t *)data)->runs, 1);
    }
    atomic_fetch_add(&total_runs, 1);
    leave(data);
    return 1;
}

/* Disarms its own FIP, then goes on using the blob it was handed. */
static int32_t disarm_self(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    fip_disable("stress", id);
    printf("released inside the handler: %d\n", atomic_load(&((blob_t *)data)->releases));
    leave(data);
    return 1;
}

/* slow_callback's handlers: which ran last, with which blob. */
static const char *handler_ran;

static int32_t slow(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    handler_ran = "slow";
    handler_blob = data;
    wait_if(wait_in_handler);
    leave(data);
    return 1;
}

static int32_t other(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    handler_ran = "other";
    handler_blob = data;
    leave(data);
    return 1;
}

static int32_t linger_if_rearming(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4;
    enter(data);
    atomic_fetch_add(&((blob_t *)data)->runs, 1);
    if (data == &arming_blobs[1] && !is_rearmer) {
        atomic_fetch_add(&rearming_lingering, 1);
        while (!atomic_load(&rearmer_done)) {
            sched_yield();
        }
    }
    leave(data);
    return 1;
}

/* late_releases: each level of nested evaluations waits in its handler
 * until the main thread has re-armed the FIP, then evaluates it again, one
 * level deeper, up to nest_levels. */
static int nest_levels;
static atomic_int nest_level;
static atomic_int nest_rearmed;

static int32_t nest_after_rearming(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    const int level = atomic_fetch_add(&nest_level, 1) + 1;
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    while (atomic_load(&nest_rearmed) < level) {
        sched_yield();
    }
    if (level < nest_levels) {
        FIP_CHECK(stress, hot, 1, 2, 3, 4);
    }
    return 1;
}

static fip_action_t actions[] = {{1, "count", count_run},
                                  {2, "disarm self", disarm_self},
                                  {3, "slow", slow},
                                  {4, "linger", linger_if_rearming},
                                  {5, "other", other},
                                  {6, "nest", nest_after_rearming}};

static void *evaluate(void *arg) {
    long fired = 0;
    (void)arg;
    while (!atomic_load(&stop)) {
        fired += FIP_CHECK(stress, hot, 1, 2, 3, 4);
    }
    return (void *)fired;
}

static void *arm_and_disarm(void *arg) {
    int repeat = (int)(intptr_t)arg;
    int i;
    for (i = 0; i < 2000 && !atomic_load(&stop); ++i) {
        int slot = atomic_fetch_add(&armings, 1);
        if (slot >= MAX_ARMINGS) {
            break;
        }
        arming_blobs[slot].repeat = repeat;
        fip_enable("stress", fip_entry_stress_hot.id, repeat, 1, &arming_blobs[slot]);
        if (i % 3 == 0) {
            fip_disable("stress", fip_entry_stress_hot.id);
        }
    }
    return NULL;
}

static void init(void) {
    CLIENT_CHECK(fip_module_init("stress", 6, NULL, accept, actions) == 0);
    /* the log would only slow the race down */
    libmurn_terminate();
}

/* `evaluators` threads evaluate while 2 threads re-arm with repeat N and
 * disarm; at the end the FIP is disarmed. The blobs not released exactly once. */
static int race(int evaluators, int repeat) {
    pthread_t eval[64], arm[2];
    int i, unreleased = 0;
    CLIENT_CHECK(evaluators >= 1 && evaluators <= 64);
    init();
    for (i = 0; i < evaluators; ++i) pthread_create(&eval[i], NULL, evaluate, NULL);
    for (i = 0; i < 2; ++i) pthread_create(&arm[i], NULL, arm_and_disarm, (void *)(intptr_t)repeat);
    for (i = 0; i < 2; ++i) pthread_join(arm[i], NULL);
    atomic_store(&stop, 1);
    for (i = 0; i < evaluators; ++i) pthread_join(eval[i], NULL);
    fip_disable("stress", fip_entry_stress_hot.id);
    for (i = 0; i < atomic_load(&armings) && i < MAX_ARMINGS; ++i) {
        unreleased += atomic_load(&arming_blobs[i].releases) != 1;
    }
    return unreleased;
}

static const char *armings_made(void) {
    return atomic_load(&armings) >= 1000 ? "many" : "few";
}

/* 8 evaluators while 2 threads re-arm with repeat N and disarm. */
static void rearm_race(int argc, char **argv) {
    int i, over = 0, unreleased, n;
    CLIENT_CHECK(argc == 1);
    n = atoi(argv[0]);
    unreleased = race(8, n);
    for (i = 0; i < atomic_load(&armings) && i < MAX_ARMINGS; ++i) {
        over += atomic_load(&arming_blobs[i].runs) > n;
    }
    printf("armings=%s over-limit=%d not-released-once=%d foreign=%d\n", armings_made(), over, unreleased,
           atomic_load(&foreign_releases));
}

/* N accepted occasions race on a FIP armed for N firings: exactly N fire. */
static void exact_count(int argc, char **argv) {
    pthread_t eval[8];
    long fired = 0;
    int i, n;
    CLIENT_CHECK(argc == 1);
    n = atoi(argv[0]);
    init();
    fip_enable("stress", fip_entry_stress_hot.id, n, 1, NULL);
    for (i = 0; i < 8; ++i) pthread_create(&eval[i], NULL, evaluate, NULL);
    while (atomic_load_explicit((atomic_int *)&fip_entry_stress_hot.enabled, memory_order_relaxed) != 0) {
        sched_yield();
    }
    atomic_store(&stop, 1);
    for (i = 0; i < 8; ++i) {
        void *r;
        pthread_join(eval[i], &r);
        fired += (long)r;
    }
    printf("fired=%ld runs=%ld enabled=%d repeat=%d\n", fired, atomic_load(&total_runs),
           (int)fip_entry_stress_hot.enabled, (int)fip_entry_stress_hot.repeat_count);
}

/* N evaluators whose callbacks linger while 2 threads re-arm and disarm:
 * no blob is released while a comparator or handler holds it. */
static void release_in_use(int argc, char **argv) {
    int unreleased;
    CLIENT_CHECK(argc == 2);
    linger = atoi(argv[0]);
    unreleased = race(atoi(argv[1]), 0);
    printf("armings=%s released-in-use=%d not-released-once=%d foreign=%d\n", armings_made(),
           atomic_load(&released_in_use), unreleased, atomic_load(&foreign_releases));
}

/* A handler that disarms its own FIP keeps its blob until it returns. */
static void own_disarm(int argc, char **argv) {
    (void)argv;
    CLIENT_CHECK(argc == 0);
    init();
    fip_enable("stress", fip_entry_stress_hot.id, 0, 2, &arming_blobs[0]);
    printf("fired: %d\n", FIP_CHECK(stress, hot, 1, 2, 3, 4));
    printf("released after it returned: %d\n", atomic_load(&arming_blobs[0].releases));
    printf("released in use: %d\n", atomic_load(&released_in_use));
}

static const char *which_blob(const void *data) {
    return data == NULL ? "no" : data == &arming_blobs[0] ? "the first" : data == &arming_blobs[1] ? "the second" : "another";
}

static void *evaluate_once(void *arg) {
    (void)arg;
    return (void *)(intptr_t)FIP_CHECK(stress, hot, 1, 2, 3, 4);
}

/* One evaluation's result and the handler that ran in it. */
static void print_evaluation(const char *label, int result) {
    if (handler_ran == NULL) {
        printf("%s: %d, no handler ran\n", label, result);
    } else {
        printf("%s: %d, handler %s got %s blob\n", label, result, handler_ran, which_blob(handler_blob));
    }
    handler_ran = NULL;
    handler_blob = NULL;
}

/* Another thread changes the FIP while the comparator or the handler of an
 * evaluation of the previous arming runs: the FIP is armed with the slow
 * action and the first blob (for one firing when re-armed, else three), and
 * then
 *   rearm        re-armed for one firing, the same action, the second blob;
 *   rearm_other  re-armed for one firing of another action, the second blob;
 *   rearm_bare   armed and re-armed so, without blobs;
 *   disarm       disarmed. */
static void slow_callback(int argc, char **argv) {
    int32_t id;
    int rearm, bare, other_action, result;
    pthread_t evaluator;
    void *r;
    CLIENT_CHECK(argc == 2);
    bare = strcmp(argv[0], "rearm_bare") == 0;
    other_action = strcmp(argv[0], "rearm_other") == 0;
    rearm = bare || other_action || strcmp(argv[0], "rearm") == 0;
    CLIENT_CHECK(rearm || strcmp(argv[0], "disarm") == 0);
    CLIENT_CHECK(strcmp(argv[1], "comparator") == 0 || strcmp(argv[1], "handler") == 0);
    init();
    id = fip_entry_stress_hot.id;
    fip_enable("stress", id, rearm ? 1 : 3, 3, bare ? NULL : &arming_blobs[0]);
    atomic_store(&wait_in, strcmp(argv[1], "comparator") == 0 ? wait_in_comparator : wait_in_handler);
    pthread_create(&evaluator, NULL, evaluate_once, NULL);
    while (!atomic_load(&waiting)) {
        sched_yield();
    }
    if (rearm) {
        fip_enable("stress", id, 1, other_action ? 5 : 3, bare ? NULL : &arming_blobs[1]);
    } else {
        fip_disable("stress", id);
    }
    printf("first blob released while its callback runs: %d\n", atomic_load(&arming_blobs[0].releases));
    atomic_store(&go_on, 1);
    pthread_join(evaluator, &r);
    print_evaluation("that evaluation", (int)(intptr_t)r);
    printf("after it: enabled=%d repeat=%d, first blob released: %d\n", (int)fip_entry_stress_hot.enabled,
           (int)fip_entry_stress_hot.repeat_count, atomic_load(&arming_blobs[0].releases));
    result = FIP_CHECK(stress, hot, 1, 2, 3, 4);
    print_evaluation("next evaluation", result);
    result = FIP_CHECK(stress, hot, 1, 2, 3, 4);
    print_evaluation("and the one after", result);
    fip_disable("stress", id);
    printf("released: first %d, second %d, in use %d\n", atomic_load(&arming_blobs[0].releases),
           atomic_load(&arming_blobs[1].releases), atomic_load(&released_in_use));
}

static void *evaluate_until_stopped(void *arg) {
    long own = -1;
    (void)arg;
    while (!atomic_load(&stop)) {
        const int32_t r = FIP_CHECK(stress, hot, 1, 2, 3, 4);
        if (is_rearmer && own < 0) {
            own = r;
            atomic_store(&rearmer_done, 1);
        }
    }
    return (void *)own;
}

/* Eight threads evaluate a FIP armed for one firing; the first comparator
 * re-arms it for N and waits inside its evaluation until N handlers of the
 * re-arming run. Those took every firing of the re-arming: its own
 * evaluation is refused, as any other would be. */
static void comparator_rearms(int argc, char **argv) {
    pthread_t eval[8];
    long rearmer_result = -1;
    int i;
    CLIENT_CHECK(argc == 1);
    rearm_count = atoi(argv[0]);
    CLIENT_CHECK(rearm_count >= 1 && rearm_count <= 7);
    init();
    fip_enable("stress", fip_entry_stress_hot.id, 1, 4, &arming_blobs[0]);
    for (i = 0; i < 8; ++i) pthread_create(&eval[i], NULL, evaluate_until_stopped, NULL);
    while (!atomic_load(&rearmer_done) ||
           atomic_load_explicit((atomic_int *)&fip_entry_stress_hot.enabled, memory_order_relaxed) != 0) {
        sched_yield();
    }
    atomic_store(&stop, 1);
    for (i = 0; i < 8; ++i) {
        void *r;
        pthread_join(eval[i], &r);
        if ((long)r >= 0) {
            rearmer_result = (long)r;
        }
    }
    printf("first arming fired at most once: %s\n", atomic_load(&arming_blobs[0].runs) <= 1 ? "yes" : "no");
    printf("the re-arming fired: %d\n", atomic_load(&arming_blobs[1].runs));
    printf("the re-arming comparator's own evaluation: %ld\n", rearmer_result);
    printf("after: enabled=%d repeat=%d\n", (int)fip_entry_stress_hot.enabled, (int)fip_entry_stress_hot.repeat_count);
    fip_disable("stress", fip_entry_stress_hot.id);
}

/* N nested evaluations on one thread, each holding the blob of the arming it
 * started under, which another thread lets go of while it runs: each is
 * the last holder of its blob, and leaves it for the next change of arming
 * (more blobs than the first chunk of slots holds). */
static void late_releases(int argc, char **argv) {
    pthread_t evaluator;
    int k, released = 0, twice = 0;
    CLIENT_CHECK(argc == 1);
    nest_levels = atoi(argv[0]);
    CLIENT_CHECK(nest_levels >= 1 && nest_levels < MAX_ARMINGS);
    init();
    fip_enable("stress", fip_entry_stress_hot.id, 0, 6, &arming_blobs[0]);
    pthread_create(&evaluator, NULL, evaluate_once, NULL);
    for (k = 1; k <= nest_levels; ++k) {
        while (atomic_load(&nest_level) < k) {
            sched_yield();
        }
        fip_enable("stress", fip_entry_stress_hot.id, 0, 6, &arming_blobs[k]);
        atomic_store(&nest_rearmed, k);
    }
    pthread_join(evaluator, NULL);
    for (k = 0; k < nest_levels; ++k) {
        released += atomic_load(&arming_blobs[k].releases);
    }
    printf("let go of while held: %d, released by their holders: %d\n", nest_levels, released);
    fip_disable("stress", fip_entry_stress_hot.id);
    released = 0;
    for (k = 0; k <= nest_levels; ++k) {
        released += atomic_load(&arming_blobs[k].releases) == 1;
        twice += atomic_load(&arming_blobs[k].releases) > 1;
    }
    printf("released once by the next change: %d, more than once: %d, in use: %d\n", released, twice,
           atomic_load(&released_in_use));
}

static const client_scenario_t scenarios[] = {
    {"late_releases", late_releases},
    {"rearm_race", rearm_race},
    {"comparator_rearms", comparator_rearms},
    {"slow_callback", slow_callback},
    {"exact_count", exact_count},
    {"release_in_use", release_in_use},
    {"own_disarm", own_disarm},
};

CLIENT_MAIN(scenarios)
