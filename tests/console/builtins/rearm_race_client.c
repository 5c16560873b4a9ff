/* SPDX-License-Identifier: MIT */
/* Occasions of a FIP of the console's built-ins that race the console's own
 * re-armings of it, as an operator makes them with murn_ctl_exec. Module
 * race is initialised through murn_ctl_module_init; its evaluating threads
 * pass the arguments (7, 0, 0, 0).
 *
 *   rearm_race_client filters OPTION ROUNDS
 *     8 threads evaluate FIP 2 while the main thread runs ROUNDS times
 *     "enable race 2 action=fail OPTION" and "disable race 2", where OPTION
 *     lets none of those occasions through: prints how many fired. The
 *     client's comparator yields the processor a few times, which widens the
 *     window in which a re-arming passes an evaluation by.
 *   rearm_race_client counters ROUNDS
 *     8 threads evaluate FIP 2 without end while the main thread arms it
 *     again and again, in turn: for N firings (N = 1..20) until the
 *     countdown disarms it, and for N firings with a filter that none of
 *     the occasions passes, which the next round arms over while it is
 *     armed; each round reads the stats, which must say fired=N (0 for the
 *     filtered rounds) with hits at least that.
 *   rearm_race_client action_change
 *     An evaluation of FIP 3, armed with the client's action "one", waits
 *     in the client's comparator while the console re-arms the FIP for one
 *     firing of the built-in fail. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>

#include "client.h"
#include "murn_ctl.h"

FIP_MODULE(race);
FIP_DECLARE(race, point, "raced by the console's re-armings"); /* id 2 */
FIP_DECLARE(race, held, "held in the client's comparator");    /* id 3 */

#define EVALUATORS 8

static atomic_int stop;
static atomic_long returned_one;

/* action_change: the first comparator call on FIP 3 once `hold` is set
 * waits until `release` is. */
static atomic_int hold, holding, release;
static int linger; /* filters: the comparator yields this many times */

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    int expected = 1, k;
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    if (id == 3 && atomic_compare_exchange_strong(&hold, &expected, 0)) {
        atomic_store(&holding, 1);
        while (!atomic_load(&release)) {
            sched_yield();
        }
    }
    for (k = 0; k < linger; ++k) {
        sched_yield();
    }
    return 0;
}

static atomic_int client_runs;

static int32_t handler_one(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    atomic_fetch_add(&client_runs, 1);
    return 1;
}

static fip_action_t actions[] = {{1, "one", handler_one}};

static void init(void) {
    CLIENT_CHECK(murn_ctl_module_init("race", 1, NULL, comparator, actions) == 0);
    libmurn_terminate(); /* the log would only slow the race down */
}

static void run(const char *line) {
    char *reply = NULL;
    const int status = murn_ctl_exec(line, &reply);
    if (status != MURN_CTL_OK) {
        fprintf(stderr, "%s: %d %s", line, status, reply != NULL ? reply : "(no reply)\n");
        exit(3);
    }
    free(reply);
}

struct fip_stats {
    int armed;
    unsigned long long hits, fired;
};

/* FIP id's line of "stats race": "FIP <id> [<name>] armed|disarmed hits=<n>
 * fired=<n> ...". */
static struct fip_stats stats_of(int id) {
    struct fip_stats s = {0, 0, 0};
    char *reply = NULL, *line, *end;
    int found = 0;
    CLIENT_CHECK(murn_ctl_exec("stats race", &reply) == MURN_CTL_OK);
    for (line = reply; !found && line != NULL && *line != '\0'; line = end != NULL ? end + 1 : NULL) {
        const char *hits, *fired;
        int fip = 0;
        end = strchr(line, '\n');
        if (end != NULL) {
            *end = '\0';
        }
        hits = strstr(line, " hits=");
        fired = strstr(line, " fired=");
        if (sscanf(line, "FIP %d", &fip) == 1 && fip == id && hits != NULL && fired != NULL) {
            found = sscanf(hits, " hits=%llu", &s.hits) == 1 && sscanf(fired, " fired=%llu", &s.fired) == 1;
            s.armed = strstr(line, " armed ") != NULL;
        }
    }
    CLIENT_CHECK(found);
    free(reply);
    return s;
}

static void *evaluate(void *arg) {
    (void)arg;
    while (!atomic_load(&stop)) {
        if (FIP_CHECK(race, point, 7, 0, 0, 0) == 1) {
            atomic_fetch_add(&returned_one, 1);
        }
    }
    return NULL;
}

static void start(pthread_t *threads) {
    int i;
    for (i = 0; i < EVALUATORS; ++i) {
        CLIENT_CHECK(pthread_create(&threads[i], NULL, evaluate, NULL) == 0);
    }
}

static void finish(pthread_t *threads) {
    int i;
    atomic_store(&stop, 1);
    for (i = 0; i < EVALUATORS; ++i) {
        pthread_join(threads[i], NULL);
    }
}

static void filters(int argc, char **argv) {
    pthread_t threads[EVALUATORS];
    char enable[128];
    long rounds, r;
    CLIENT_CHECK(argc == 2);
    rounds = atol(argv[1]);
    linger = 4;
    init();
    snprintf(enable, sizeof enable, "enable race 2 action=fail %s", argv[0]);
    start(threads);
    for (r = 0; r < rounds; ++r) {
        run(enable);
        run("disable race 2");
    }
    finish(threads);
    printf("%s: fired=%ld\n", argv[0], atomic_load(&returned_one));
}

static void counters(int argc, char **argv) {
    pthread_t threads[EVALUATORS];
    long rounds, r, disagreeing = 0, expected = 0;
    CLIENT_CHECK(argc == 1);
    rounds = atol(argv[0]);
    init();
    start(threads);
    for (r = 0; r < rounds; ++r) {
        const int n = 1 + (int)(r % 20);
        const int filtered = r % 2 == 1;
        char enable[128];
        struct fip_stats s;
        snprintf(enable, sizeof enable, "enable race 2 action=fail repeat=%d%s", n, filtered ? " arg1=5" : "");
        run(enable);
        if (!filtered) {
            while (atomic_load_explicit((atomic_int *)&fip_entry_race_point.enabled, memory_order_acquire) != 0) {
                sched_yield();
            }
            expected += n;
        } else {
            sched_yield();
        }
        s = stats_of(2);
        if (s.fired != (filtered ? 0u : (unsigned long long)n) || s.hits < s.fired) {
            if (disagreeing < 5) {
                printf("round %ld, repeat %d%s: hits=%llu fired=%llu\n", r, n, filtered ? " arg1=5" : "", s.hits,
                       s.fired);
            }
            ++disagreeing;
        }
    }
    finish(threads);
    printf("rounds=%ld disagreeing=%ld returned 1: %s\n", rounds, disagreeing,
           atomic_load(&returned_one) == expected ? "as often as the rounds fired" : "a different number of times");
}

static void *evaluate_held(void *arg) {
    (void)arg;
    return (void *)(intptr_t)FIP_CHECK(race, held, 7, 0, 0, 0);
}

static void print_held(const char *label, int result) {
    const struct fip_stats s = stats_of(3);
    printf("%s: %d, client's handler runs %d; %s hits=%llu fired=%llu repeat=%d\n", label, result,
           atomic_load(&client_runs), s.armed ? "armed" : "disarmed", s.hits, s.fired,
           (int)fip_entry_race_held.repeat_count);
}

static void action_change(int argc, char **argv) {
    pthread_t evaluator;
    void *result;
    (void)argv;
    CLIENT_CHECK(argc == 0);
    init();
    run("enable race 3 action=one");
    atomic_store(&hold, 1);
    CLIENT_CHECK(pthread_create(&evaluator, NULL, evaluate_held, NULL) == 0);
    while (!atomic_load(&holding)) {
        sched_yield();
    }
    run("enable race 3 action=fail repeat=1");
    atomic_store(&release, 1);
    pthread_join(evaluator, &result);
    print_held("the held evaluation", (int)(intptr_t)result);
    print_held("the next one", FIP_CHECK(race, held, 7, 0, 0, 0));
    print_held("and the one after", FIP_CHECK(race, held, 7, 0, 0, 0));
}

static const client_scenario_t scenarios[] = {
    {"filters", filters},
    {"counters", counters},
    {"action_change", action_change},
};

CLIENT_MAIN(scenarios)
