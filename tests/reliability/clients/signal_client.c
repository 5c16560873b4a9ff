/* SPDX-License-Identifier: MIT */
/* Signal handlers reaching injection points, whatever their thread was
 * doing; a watchdog ends a run as stalled when the thread makes no progress
 * for the time allowed.
 *
 *   signal_client storm ITERATIONS
 *     A thread evaluates, arms and disarms one FIP (the debug log closed,
 *     then open) while another thread sends it signals as fast as it can;
 *     the signal handler reaches the same FIP's injection point and
 *     evaluates its record directly.
 *   signal_client orphans ROUNDS
 *     A thread allocates and releases memory, tracked and plain, without
 *     end; each round sends it a signal whose handler evaluates a FIP, and
 *     while that evaluation's comparator holds the FIP's blob another thread
 *     re-arms the FIP with a new one: the handler's evaluation is then the
 *     last holder of the blob the re-arming let go of, with its thread
 *     interrupted in the middle of the allocator. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "client.h"
#include "mtrack.h"

FIP_MODULE(sig);
FIP_DECLARE(sig, point, "reached by a thread and by its signal handler");
FIP_MODULE(orphan);
FIP_DECLARE(orphan, point, "reached by a signal handler while the FIP is re-armed");

#define STALL_SECONDS 60

/* The watchdog's look, every 10 ms: true once the counter it watches has
 * stood still for STALL_SECONDS. */
typedef struct watchdog {
    long last, still;
} watchdog_t;

static int stalled(watchdog_t *w, long now) {
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, NULL);
    w->still = now == w->last ? w->still + 1 : 0;
    w->last = now;
    return w->still * 10 >= STALL_SECONDS * 1000L;
}

static void install_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    CLIENT_CHECK(sigaction(signal_number, &action, NULL) == 0);
}

static atomic_long progress;
static atomic_int done;
static atomic_long signals_handled;
static atomic_long callbacks;
static pthread_t worker_thread;

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&callbacks, 1);
    return 0;
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&callbacks, 1);
    return 1;
}

static fip_action_t actions[] = {{1, "fire", fire}};

static void on_signal(int signal_number) {
    const int saved = errno;
    (void)signal_number;
    FIP_CHECK(sig, point, 1, 2, 3, 4);
    fip_action("sig", &fip_entry_sig_point, 1, 2, 3, 4);
    atomic_fetch_add(&signals_handled, 1);
    errno = saved;
}

static long iterations;

static void *worker(void *arg) {
    long i;
    (void)arg;
    for (i = 0; i < iterations; ++i) {
        const int32_t id = fip_entry_sig_point.id;
        if (i == iterations / 2) {
            fip_open_debug_log_file();
        } else if (i > iterations / 2 && i % 512 == 0) {
            fip_open_debug_log_file(); /* keeps the log small */
        }
        FIP_CHECK(sig, point, 1, 2, 3, 4);
        fip_enable("sig", id, (int32_t)(i % 3), 1, i % 2 ? mtrack_alloc(8) : NULL);
        FIP_CHECK(sig, point, 1, 2, 3, 4);
        if (i % 5 == 0) {
            fip_disable("sig", id);
        }
        atomic_fetch_add(&progress, 1);
    }
    atomic_store(&done, 1);
    return NULL;
}

/* A signal as soon as the last one was handled, after a few yields that
 * leave the worker time to get on (more would leave it none). */
static void *kicker(void *arg) {
    (void)arg;
    while (!atomic_load(&done)) {
        const long before = atomic_load(&signals_handled);
        int k;
        pthread_kill(worker_thread, SIGUSR1);
        while (!atomic_load(&done) && atomic_load(&signals_handled) == before) {
            sched_yield();
        }
        for (k = 0; k < 4; ++k) {
            sched_yield();
        }
    }
    return NULL;
}

static void storm(int argc, char **argv) {
    pthread_t kick;
    watchdog_t watchdog = {-1, 0};
    CLIENT_CHECK(argc == 1);
    iterations = atol(argv[0]);
    CLIENT_CHECK(iterations >= 2);
    CLIENT_CHECK(fip_module_init("sig", 1, NULL, comparator, actions) == 0);
    libmurn_terminate();
    install_handler(SIGUSR1, on_signal);
    pthread_create(&worker_thread, NULL, worker, NULL);
    pthread_create(&kick, NULL, kicker, NULL);
    while (!atomic_load(&done)) {
        const long now = atomic_load(&progress);
        if (stalled(&watchdog, now)) {
            printf("stalled at iteration %ld of %ld\n", now, iterations);
            fflush(stdout);
            _exit(1);
        }
    }
    pthread_join(kick, NULL);
    pthread_join(worker_thread, NULL);
    fip_disable("sig", fip_entry_sig_point.id);
    libmurn_terminate();
    printf("iterations=%ld signals handled: %s callbacks: %s live blobs: %d\n", atomic_load(&progress),
           atomic_load(&signals_handled) > 0 ? "some" : "none", atomic_load(&callbacks) > 0 ? "some" : "none",
           (int)mtrack_live_blocks());
}

/* orphans: the comparator, which runs in the signal handler, tells that it
 * holds the FIP's blob and waits until the FIP lets go of it (a bounded
 * wait, in case the re-arming never comes). */
static atomic_int holding;
static atomic_long orphaned;
static atomic_int handled_rounds;

static long monotonic_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int32_t hold_until_let_go(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                 uintptr_t a4, void *data) {
    const long deadline = monotonic_ms() + STALL_SECONDS * 1000L;
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4;
    atomic_store(&holding, 1);
    while (__atomic_load_n(&fip_entry_orphan_point.user_data, __ATOMIC_ACQUIRE) == data) {
        if (monotonic_ms() > deadline) {
            return 0;
        }
    }
    atomic_fetch_add(&orphaned, 1);
    return 0;
}

static fip_action_t orphan_actions[] = {{1, "fire", fire}};

static void on_orphan_signal(int signal_number) {
    const int saved = errno;
    (void)signal_number;
    FIP_CHECK(orphan, point, 0, 0, 0, 0);
    atomic_fetch_add(&handled_rounds, 1);
    errno = saved;
}

static void *allocate_without_end(void *arg) {
    (void)arg;
    while (!atomic_load(&done)) {
        void *tracked = mtrack_alloc(24);
        void *plain = malloc(40);
        mtrack_free(tracked);
        free(plain);
        atomic_fetch_add(&progress, 1);
    }
    return NULL;
}

static void orphans(int argc, char **argv) {
    pthread_t worker;
    void **blobs;
    long rounds, r;
    watchdog_t watchdog = {-1, 0};
    int32_t id;
    CLIENT_CHECK(argc == 1);
    rounds = atol(argv[0]);
    CLIENT_CHECK(rounds >= 1);
    CLIENT_CHECK(fip_module_init("orphan", 1, NULL, hold_until_let_go, orphan_actions) == 0);
    libmurn_terminate();
    id = fip_entry_orphan_point.id;
    /* Every blob is allocated up front: the re-arming thread must not wait
     * on the allocator that the interrupted thread may hold. */
    blobs = calloc((size_t)rounds + 1, sizeof *blobs);
    CLIENT_CHECK(blobs != NULL);
    for (r = 0; r <= rounds; ++r) {
        blobs[r] = mtrack_alloc(8);
        CLIENT_CHECK(blobs[r] != NULL);
    }
    fip_enable("orphan", id, 0, 1, blobs[0]);
    install_handler(SIGUSR2, on_orphan_signal);
    pthread_create(&worker, NULL, allocate_without_end, NULL);
    for (r = 1; r <= rounds; ++r) {
        atomic_store(&holding, 0);
        pthread_kill(worker, SIGUSR2);
        while (!atomic_load(&holding)) {
            sched_yield();
        }
        fip_enable("orphan", id, 0, 1, blobs[r]);
        while (atomic_load(&handled_rounds) < r) {
            if (stalled(&watchdog, atomic_load(&handled_rounds))) {
                printf("stalled in round %ld of %ld\n", r, rounds);
                fflush(stdout);
                _exit(1);
            }
        }
    }
    atomic_store(&done, 1);
    pthread_join(worker, NULL);
    fip_disable("orphan", id);
    free(blobs);
    printf("rounds=%ld orphaned=%ld live blobs: %d bad releases: %d\n", rounds, atomic_load(&orphaned),
           (int)mtrack_live_blocks(), (int)mtrack_bad_frees());
}

static const client_scenario_t scenarios[] = {
    {"storm", storm},
    {"orphans", orphans},
};

CLIENT_MAIN(scenarios)
