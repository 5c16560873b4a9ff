/* SPDX-License-Identifier: MIT */
/* An injection point's check answers from the module's armed count when it
 * can: whatever the count says, the answer must be the full scan's. The
 * scenario "random" drives arming, disarming, countdowns (through
 * fip_check_and_process_impl and through fip_action on any record), client
 * writes of ids and counts and initialisation again over modules of every
 * kind, and compares each check with this client's own full scan of the
 * records as they are. "threads" checks from several threads while others
 * arm and disarm: a check made after an arming it could know of fires.
 *
 * Modules: alpha (17 records) and shadow, a root over alpha's records 3 to 6;
 * beta (9) and mirror, a root over the very same records; gamma (4) and
 * epsilon (25), with records armed before the library first looks at them;
 * delta (9); pool, a root over the first 6 of 12 records that lie in no
 * section, whose num_fips the client raises to 12. Each record's user data
 * is its label, so the callbacks can name the record they were called for;
 * arming and disarming are called with none. */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>

#include "client.h"
#include "model_random.h"

#define POINTS4(M, p) \
    FIP_DECLARE(M, p##0, "p"); FIP_DECLARE(M, p##1, "p"); FIP_DECLARE(M, p##2, "p"); FIP_DECLARE(M, p##3, "p")
#define POINTS8(M, p) POINTS4(M, p##a); POINTS4(M, p##b)

FIP_MODULE(alpha);
POINTS8(alpha, x);
POINTS8(alpha, y);
FIP_MODULE(beta);
POINTS8(beta, x);
FIP_MODULE(gamma);
FIP_DECLARE(gamma, g1, "g");
FIP_DECLARE(gamma, g2, "g");
FIP_DECLARE(gamma, g3, "g");
FIP_MODULE(delta);
POINTS8(delta, x);
FIP_MODULE(epsilon);
POINTS8(epsilon, x);
POINTS8(epsilon, y);
POINTS8(epsilon, z);

static fip_entry_t pool[12];

MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t fip_root_shadow = {
    "shadow", 0, 0, NULL, NULL, NULL, &fip_entry_alpha_xa2, &fip_entry_alpha_xb1 + 1, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t fip_root_mirror = {
    "mirror", 0, 0, NULL, NULL, NULL, __start_dalk_olvet_fip_beta, __stop_dalk_olvet_fip_beta, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t fip_root_pool = {
    "pool", 0, 0, NULL, NULL, NULL, pool, pool + 6, 0};

#define MODULES 8
static fip_root_t *const roots[MODULES] = {&fip_root_alpha, &fip_root_shadow, &fip_root_beta,  &fip_root_mirror,
                                           &fip_root_gamma, &fip_root_epsilon, &fip_root_delta, &fip_root_pool};

/* Every record once: alpha's, beta's, gamma's, delta's, epsilon's, pool's. */
#define RECORDS (17 + 9 + 4 + 9 + 25 + 12)
static fip_entry_t *records[RECORDS];
static int32_t labels[RECORDS];
static int32_t comparator_results[RECORDS];

static int widest(const fip_root_t *root) {
    return root == &fip_root_pool ? 12 : (int)(root->fip_end - root->fip_start);
}

static void list_records(void) {
    static fip_root_t *const owners[] = {&fip_root_alpha, &fip_root_beta,    &fip_root_gamma,
                                         &fip_root_delta, &fip_root_epsilon, &fip_root_pool};
    int n = 0;
    size_t k;
    for (k = 0; k < sizeof owners / sizeof owners[0]; ++k) {
        int i;
        for (i = 0; i < widest(owners[k]); ++i) {
            labels[n] = n;
            records[n++] = owners[k]->fip_start + i;
        }
    }
    CLIENT_CHECK(n == RECORDS);
}

#define LABELS RECORDS
#include "recorded_callbacks.h"

HANDLER(returns_one, 1)
HANDLER(returns_zero, 0)
HANDLER(returns_two, 2)

static fip_action_t actions[] = {{1, "one", returns_one}, {2, "zero", returns_zero}, {3, "two", returns_two},
                                 {5, "none", NULL}};
#define ACTION_ROWS ((int32_t)(sizeof actions / sizeof actions[0]))

/* ---- the model: the full scan over the records as they are -------------- */

typedef struct state {
    int32_t enabled[RECORDS];
    int32_t repeat[RECORDS];
} state_t;

static int index_of(const fip_entry_t *e) {
    int i;
    for (i = 0; i < RECORDS; ++i) {
        if (records[i] == e) {
            return i;
        }
    }
    return -1;
}

static void take_state(state_t *s) {
    int i;
    for (i = 0; i < RECORDS; ++i) {
        s->enabled[i] = records[i]->enabled;
        s->repeat[i] = records[i]->repeat_count;
    }
}

static int32_t handler_result(int32_t action_id, int *found) {
    int32_t r;
    for (r = 0; r < ACTION_ROWS; ++r) {
        if (actions[r].id == action_id) {
            *found = actions[r].handler != NULL;
            return actions[r].handler == returns_one ? 1 : actions[r].handler == returns_zero ? 0 : 2;
        }
    }
    *found = 0;
    return 0;
}

/* fip_action on record i: its comparator, its handler, its countdown. */
static int32_t model_action(state_t *s, int i, event_t *out, int *n) {
    int found;
    const int32_t result = handler_result(records[i]->action_id, &found);
    if (!found) {
        return 0;
    }
    out[*n].kind = 'c', out[*n].record = i, out[(*n)++].result = comparator_results[i];
    if (comparator_results[i] != 0) {
        return 0;
    }
    if (s->repeat[i] != 0) {
        s->repeat[i] = (int32_t)((uint32_t)s->repeat[i] - 1u);
        if (s->repeat[i] == 0) {
            s->enabled[i] = 0;
        }
    }
    out[*n].kind = 'h', out[*n].record = i, out[(*n)++].result = result;
    return result;
}

static int32_t model_check(state_t *s, const fip_root_t *root, int32_t q, event_t *out, int *n) {
    int k;
    *n = 0;
    for (k = 0; k < root->num_fips; ++k) {
        const int i = index_of(root->fip_start + k);
        CLIENT_CHECK(i >= 0);
        if (s->enabled[i] != 0 && records[i]->id == q && model_action(s, i, out, n) == 1) {
            return 1;
        }
    }
    return 0;
}

static int same_as(const state_t *s, const event_t *expected, int n) {
    int i;
    if (event_count != n) {
        return 0;
    }
    for (i = 0; i < n; ++i) {
        if (events[i].kind != expected[i].kind || events[i].record != expected[i].record ||
            events[i].result != expected[i].result) {
            return 0;
        }
    }
    for (i = 0; i < RECORDS; ++i) {
        if (records[i]->enabled != s->enabled[i] || records[i]->repeat_count != s->repeat[i]) {
            return 0;
        }
    }
    return 1;
}

/* ---- the operations ------------------------------------------------------ */

static void init_all(void) {
    int m;
    for (m = 0; m < MODULES; ++m) {
        CLIENT_CHECK(fip_module_init(roots[m]->name, ACTION_ROWS, NULL, comparator, actions) == 0);
    }
}

/* Arming and disarming release the user data: none is held across them. */
static void change_arming(const fip_root_t *root, int32_t id, int arm) {
    static const int32_t repeats[] = {0, 0, 1, 2, 3, -1};
    static const int32_t action_ids[] = {1, 1, 2, 3, 5};
    int i;
    for (i = 0; i < RECORDS; ++i) {
        records[i]->user_data = NULL;
    }
    if (arm) {
        fip_enable(root->name, id, pick(repeats, 6), pick(action_ids, 5), NULL);
    } else {
        fip_disable(root->name, id);
    }
    for (i = 0; i < RECORDS; ++i) {
        records[i]->user_data = &labels[i];
    }
}

static long mismatches;
static long fired;
static long callbacks;

static void compare(const char *what, int step, int32_t got, int32_t want, const state_t *s, const event_t *expected,
                    int n) {
    if (got != want || !same_as(s, expected, n)) {
        ++mismatches;
        if (mismatches <= 5) {
            printf("mismatch: step %d %s\n", step, what);
        }
    }
    fired += want;
    callbacks += n;
}

static long idle_checks;

/* A check the count can answer: nothing armed among the records scanned. */
static int nothing_armed(const state_t *s, const fip_root_t *root) {
    int k;
    for (k = 0; k < root->num_fips; ++k) {
        if (s->enabled[index_of(root->fip_start + k)] != 0) {
            return 0;
        }
    }
    return 1;
}

static void check(int step, fip_root_t *root, int32_t q) {
    state_t s;
    event_t expected[MAX_EVENTS];
    int n;
    int32_t want;
    take_state(&s);
    idle_checks += nothing_armed(&s, root);
    want = model_check(&s, root, q, expected, &n);
    event_count = 0;
    compare("check", step, fip_check_and_process_impl(root->name, q, 1, 2, 3, 4), want, &s, expected, n);
}

static void action(int step, fip_root_t *root, int i) {
    state_t s;
    event_t expected[MAX_EVENTS];
    int n = 0;
    int32_t want;
    take_state(&s);
    want = model_action(&s, i, expected, &n);
    event_count = 0;
    compare("action", step, fip_action(root->name, records[i], 1, 2, 3, 4), want, &s, expected, n);
    fired -= want;
}

static void random_steps(int argc, char **argv) {
    static const int32_t loaded_flags[] = {1, -1, 2, 0x7fffffff};
    static const int32_t cmp[] = {0, 0, 0, 1};
    static const int32_t ids[] = {0, 1, 2, 3};
    const int steps = argc > 0 ? atoi(argv[0]) : 20000;
    int step;
    int i;
    rng = 2024u;
    quiet = 1;
    list_records();
    /* Armed before the library has looked at anything: the image as loaded
     * (past alpha's and beta's records, which arming alone reaches). */
    for (i = 0; i < RECORDS; ++i) {
        if (i >= 17 + 9 && next_random(100) < 20) {
            records[i]->enabled = pick(loaded_flags, 4);
            records[i]->action_id = 1;
        }
        records[i]->user_data = &labels[i];
    }
    init_all();
    libmurn_terminate(); /* thousands of evaluations: nothing to keep of them */
    for (step = 0; step < steps; ++step) {
        fip_root_t *const root = roots[next_random(MODULES)];
        const int w = widest(root);
        const int k = (int)next_random((uint32_t)w);
        const uint32_t r = next_random(100);
        comparator_results[next_random(RECORDS)] = pick(cmp, 4);
        if (r < 40) {
            if (next_random(2) == 0) {
                root->fip_start[k].id = k + 1;
            }
            change_arming(root, k + 1, r < 15);
        } else if (r < 75) {
            check(step, root, next_random(2) == 0 ? k + 1 : pick(ids, 4));
        } else if (r < 85) {
            action(step, root, (int)next_random(RECORDS));
        } else if (r < 90) {
            const int32_t counts[] = {-1, 0, 1, w / 2, w, root == &fip_root_pool ? 6 : w};
            root->num_fips = pick(counts, 6);
        } else if (r < 95) {
            records[next_random(RECORDS)]->id = pick(ids, 4);
        } else {
            CLIENT_CHECK(fip_module_init(root->name, ACTION_ROWS, NULL, comparator, actions) == 0);
        }
    }
    CLIENT_CHECK(fired > 0 && callbacks > fired);
    /* How many checks met a module with nothing armed varies with where the
     * target's linker puts the records; that there were many does not. */
    printf("steps=%d idle checks over 1000=%s mismatches=%ld\n", steps, idle_checks > 1000 ? "yes" : "no",
           mismatches);
}

/* ---- threads -------------------------------------------------------------- */

#define EVALUATORS 4

/* Rounds: odd while delta's FIP 3 is armed. The arming thread moves to the
 * next round only once every evaluator has checked in this one, so each
 * check sees the arming state of the round it read. */
static atomic_int round_now;
static atomic_int checked[EVALUATORS];
static atomic_int thread_mismatches;
static atomic_int stop_noise;

static int32_t fires(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}
static int32_t accepts(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                       void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}
static fip_action_t thread_actions[] = {{1, "fires", fires}};

static void *evaluator(void *arg) {
    const int me = (int)(intptr_t)arg;
    int seen = 0;
    for (;;) {
        const int r = atomic_load_explicit(&round_now, memory_order_acquire);
        if (r < 0) {
            return NULL;
        }
        if (r == seen) {
            sched_yield();
            continue;
        }
        if (fip_check_and_process_impl("delta", 3, 0, 0, 0, 0) != (r % 2 == 1 ? 1 : 0)) {
            atomic_fetch_add(&thread_mismatches, 1);
        }
        if (fip_check_and_process_impl("delta", 4, 0, 0, 0, 0) != 0) {
            atomic_fetch_add(&thread_mismatches, 1);
        }
        seen = r;
        atomic_store_explicit(&checked[me], r, memory_order_release);
    }
}

/* Arms and disarms delta's FIP 5 and lets FIP 6 count itself down, so the
 * module's count moves all the time. */
static void *noise(void *arg) {
    (void)arg;
    while (atomic_load_explicit(&stop_noise, memory_order_relaxed) == 0) {
        fip_enable("delta", 5, 0, 1, NULL);
        fip_enable("delta", 6, 1, 1, NULL);
        (void)fip_check_and_process_impl("delta", 6, 0, 0, 0, 0);
        fip_disable("delta", 5);
    }
    return NULL;
}

static void threads(int argc, char **argv) {
    const int rounds = argc > 0 ? atoi(argv[0]) : 2000;
    pthread_t evaluators[EVALUATORS];
    pthread_t noisy;
    int r;
    int t;
    CLIENT_CHECK(fip_module_init("delta", 1, NULL, accepts, thread_actions) == 0);
    libmurn_terminate();
    CLIENT_CHECK(pthread_create(&noisy, NULL, noise, NULL) == 0);
    for (t = 0; t < EVALUATORS; ++t) {
        CLIENT_CHECK(pthread_create(&evaluators[t], NULL, evaluator, (void *)(intptr_t)t) == 0);
    }
    for (r = 1; r <= rounds; ++r) {
        if (r % 2 == 1) {
            fip_enable("delta", 3, 0, 1, NULL);
        } else {
            fip_disable("delta", 3);
        }
        atomic_store_explicit(&round_now, r, memory_order_release);
        for (t = 0; t < EVALUATORS; ++t) {
            while (atomic_load_explicit(&checked[t], memory_order_acquire) != r) {
                sched_yield();
            }
        }
    }
    atomic_store_explicit(&round_now, -1, memory_order_release);
    atomic_store_explicit(&stop_noise, 1, memory_order_relaxed);
    for (t = 0; t < EVALUATORS; ++t) {
        CLIENT_CHECK(pthread_join(evaluators[t], NULL) == 0);
    }
    CLIENT_CHECK(pthread_join(noisy, NULL) == 0);
    printf("rounds=%d mismatches=%d\n", rounds, atomic_load(&thread_mismatches));
}

static const client_scenario_t scenarios[] = {
    {"random", random_steps},
    {"threads", threads},
};

CLIENT_MAIN(scenarios)
