/* SPDX-License-Identifier: MIT */
/* Which records an injection point's check evaluates, in which order, in
 * states that module initialisation alone never produces: ids written by the
 * client, duplicate ids, armed records anywhere in the module, armed flags
 * other than 1, counts other than the module's, a module never initialised.
 * The scenario "random" compares the library with this client's own model of
 * the scan over many such states.
 *
 * Module scan: its dummy record and twenty points, 21 records. Module early:
 * its dummy record and three points, never initialised. Records are armed and
 * numbered here by writing their fields, but for the change between armed
 * and disarmed, which arming and disarming make; each record's user data is
 * its label, so the callbacks can name the record they were called for. */
#include <stdint.h>

#include "client.h"
#include "model_random.h"

FIP_MODULE(scan);
FIP_DECLARE(scan, p01, "point 1");
FIP_DECLARE(scan, p02, "point 2");
FIP_DECLARE(scan, p03, "point 3");
FIP_DECLARE(scan, p04, "point 4");
FIP_DECLARE(scan, p05, "point 5");
FIP_DECLARE(scan, p06, "point 6");
FIP_DECLARE(scan, p07, "point 7");
FIP_DECLARE(scan, p08, "point 8");
FIP_DECLARE(scan, p09, "point 9");
FIP_DECLARE(scan, p10, "point 10");
FIP_DECLARE(scan, p11, "point 11");
FIP_DECLARE(scan, p12, "point 12");
FIP_DECLARE(scan, p13, "point 13");
FIP_DECLARE(scan, p14, "point 14");
FIP_DECLARE(scan, p15, "point 15");
FIP_DECLARE(scan, p16, "point 16");
FIP_DECLARE(scan, p17, "point 17");
FIP_DECLARE(scan, p18, "point 18");
FIP_DECLARE(scan, p19, "point 19");
FIP_DECLARE(scan, p20, "point 20");

FIP_MODULE(early);
FIP_DECLARE(early, e1, "early 1");
FIP_DECLARE(early, e2, "early 2");
FIP_DECLARE(early, e3, "early 3");

#define SCAN_RECORDS 21

static int32_t labels[SCAN_RECORDS];
static int32_t comparator_results[SCAN_RECORDS];

#define LABELS SCAN_RECORDS
#include "recorded_callbacks.h"

HANDLER(returns_one, 1)
HANDLER(returns_zero, 0)
HANDLER(returns_two, 2)
HANDLER(returns_minus, -1)

/* Action 5 has no handler; the second row of action 1 is never reached. */
static fip_action_t actions[] = {
    {1, "one", returns_one}, {2, "zero", returns_zero}, {3, "two", returns_two},
    {4, "minus", returns_minus}, {5, "none", NULL}, {1, "shadowed", returns_two},
};
#define ACTION_ROWS ((int32_t)(sizeof actions / sizeof actions[0]))

static fip_entry_t *scan_record(int i) {
    return fip_root_scan.fip_start + i;
}

static fip_entry_t *early_record(int i) {
    return fip_root_early.fip_start + i;
}

/* Armed flags change through arming and disarming, the writers the library
 * follows: the record is given its own id, all records and no user data for
 * the call, and its fields back after it. A flag other than 1 is written
 * over an armed one. */
static void set_flag(int i, int32_t enabled) {
    fip_entry_t *e = scan_record(i);
    if ((e->enabled != 0) != (enabled != 0)) {
        const fip_entry_t saved = *e;
        const int32_t num_fips = fip_root_scan.num_fips;
        fip_root_scan.num_fips = SCAN_RECORDS;
        e->id = i + 1;
        e->user_data = NULL;
        if (enabled != 0) {
            fip_enable("scan", i + 1, saved.repeat_count, saved.action_id, NULL);
        } else {
            fip_disable("scan", i + 1);
        }
        CLIENT_CHECK((e->enabled != 0) == (enabled != 0));
        e->id = saved.id;
        e->action_id = saved.action_id;
        e->repeat_count = saved.repeat_count;
        e->user_data = saved.user_data;
        fip_root_scan.num_fips = num_fips;
    }
    e->enabled = enabled;
}

static void set_record(fip_entry_t *e, int32_t enabled, int32_t id, int32_t action, int32_t repeat) {
    set_flag((int)(e - scan_record(0)), enabled);
    e->id = id;
    e->action_id = action;
    e->repeat_count = repeat;
}

static void label_records(void) {
    int i;
    for (i = 0; i < SCAN_RECORDS; ++i) {
        labels[i] = i;
        scan_record(i)->user_data = &labels[i];
    }
}

static void init_scan(void) {
    CLIENT_CHECK(fip_module_init("scan", ACTION_ROWS, NULL, comparator, actions) == 0);
    CLIENT_CHECK(fip_root_scan.num_fips == SCAN_RECORDS);
    label_records();
}

static void check(const char *module, int32_t id) {
    static char caller_name[16];
    snprintf(caller_name, sizeof caller_name, "%s", module);
    event_count = 0;
    printf("check %s %d\n", module, (int)id);
    printf("= %d\n", (int)fip_check_and_process_impl(caller_name, id, 1, 2, 3, 4));
}

/* Three armed records carry id 5; the record at index 4 carries it too but is
 * disarmed. Evaluation goes on past results 0 and 2, stops at 1. */
static void duplicate_ids(int argc, char **argv) {
    (void)argc, (void)argv;
    init_scan();
    set_record(scan_record(4), 0, 5, 1, 0);
    set_record(scan_record(3), 1, 5, 2, 0);
    set_record(scan_record(10), 1, 5, 3, 0);
    set_record(scan_record(17), 1, 5, 1, 0);
    set_record(scan_record(19), 1, 5, 1, 0);
    check("scan", 5);
    scan_record(17)->action_id = 2;
    check("scan", 5);
}

/* The record at index id - 1 carries another id. */
static void home_record_other_id(int argc, char **argv) {
    (void)argc, (void)argv;
    init_scan();
    set_record(scan_record(4), 1, 6, 1, 0);
    set_record(scan_record(12), 1, 5, 1, 0);
    check("scan", 5);
    check("scan", 6);
    check("scan", 13);
}

/* Armed records at both ends of every group of eight, as numbered. */
static void group_edges(int argc, char **argv) {
    static const int armed[] = {0, 7, 8, 15, 16, 20};
    size_t k;
    (void)argc, (void)argv;
    init_scan();
    for (k = 0; k < sizeof armed / sizeof armed[0]; ++k) {
        set_record(scan_record(armed[k]), armed[k] == 15 ? -1 : 1, armed[k] + 1, 1, 0);
    }
    for (k = 0; k < sizeof armed / sizeof armed[0]; ++k) {
        check("scan", armed[k] + 1);
    }
    check("scan", 3);
    fip_root_scan.num_fips = 16;
    check("scan", 17);
    check("scan", 16);
    fip_root_scan.num_fips = 0;
    check("scan", 1);
    fip_root_scan.num_fips = -5;
    check("scan", 1);
    check("nope", 1);
    check("", 1);
}

/* Module early keeps its declared ids (0): before any fip_init it has no
 * records to scan; once counted, its armed records are found by id 0 and by
 * no other, and evaluated when it has a table. */
static void before_init(int argc, char **argv) {
    int i;
    (void)argc, (void)argv;
    for (i = 0; i < 4; ++i) {
        early_record(i)->user_data = &labels[i];
    }
    early_record(1)->enabled = 1;
    early_record(3)->enabled = 1;
    early_record(1)->action_id = 2;
    early_record(3)->action_id = 1;
    check("early", 0);
    init_scan();
    printf("early: num_fips=%d\n", (int)fip_root_early.num_fips);
    check("early", 0);
    fip_root_early.num_actions = ACTION_ROWS;
    fip_root_early.actions = actions;
    fip_root_early.comparator = comparator;
    check("early", 0);
    check("early", 2);
    check("early", 4);
}

/* ---- the model ---------------------------------------------------------- */

typedef struct state {
    int32_t enabled[SCAN_RECORDS];
    int32_t id[SCAN_RECORDS];
    int32_t action[SCAN_RECORDS];
    int32_t repeat[SCAN_RECORDS];
    int32_t num_fips;
} state_t;

static int32_t handler_result(int32_t action_id, int *found) {
    int32_t r;
    for (r = 0; r < ACTION_ROWS; ++r) {
        if (actions[r].id == action_id) {
            *found = actions[r].handler != NULL;
            return actions[r].handler == returns_one ? 1
                   : actions[r].handler == returns_zero ? 0
                   : actions[r].handler == returns_two  ? 2
                                                        : -1;
        }
    }
    *found = 0;
    return 0;
}

/* Every armed record carrying the id, in order, until a handler returns 1. */
static int32_t model_check(state_t *s, int32_t q, event_t *out, int *n) {
    int i;
    *n = 0;
    for (i = 0; i < s->num_fips; ++i) {
        int found;
        int32_t result;
        if (s->enabled[i] == 0 || s->id[i] != q) {
            continue;
        }
        result = handler_result(s->action[i], &found);
        if (!found) {
            continue;
        }
        out[*n].kind = 'c', out[*n].record = i, out[(*n)++].result = comparator_results[i];
        if (comparator_results[i] != 0) {
            continue;
        }
        if (s->repeat[i] != 0) {
            s->repeat[i] = (int32_t)((uint32_t)s->repeat[i] - 1u);
            if (s->repeat[i] == 0) {
                s->enabled[i] = 0;
            }
        }
        out[*n].kind = 'h', out[*n].record = i, out[(*n)++].result = result;
        if (result == 1) {
            return 1;
        }
    }
    return 0;
}

static void random_states(int argc, char **argv) {
    static const int32_t flags[] = {1, -1, 2, 0x7fffffff};
    static const int32_t action_ids[] = {1, 2, 3, 4, 5, 9};
    static const int32_t repeats[] = {0, 0, 1, 2, -1};
    static const int32_t cmp[] = {0, 0, 0, 1, -1};
    static const int32_t counts[] = {-1, 0, 1, 7, 8, 9, 15, 16, 17, 20};
    const int states = argc > 0 ? atoi(argv[0]) : 4000;
    long evaluations = 0;
    long fired = 0;
    long mismatches = 0;
    int k;
    rng = 12345u;
    init_scan();
    libmurn_terminate(); /* thousands of evaluations: nothing to keep of them */
    quiet = 1;
    for (k = 0; k < states; ++k) {
        state_t model;
        int i;
        int query;
        model.num_fips = next_random(10) < 6 ? SCAN_RECORDS : pick(counts, 10);
        for (i = 0; i < SCAN_RECORDS; ++i) {
            const int32_t ids[] = {0, 1, 2, 3, i + 1};
            model.enabled[i] = next_random(100) < 85 ? 0 : pick(flags, 4);
            model.id[i] = pick(ids, 5);
            model.action[i] = pick(action_ids, 6);
            model.repeat[i] = pick(repeats, 5);
            comparator_results[i] = pick(cmp, 5);
            set_record(scan_record(i), model.enabled[i], model.id[i], model.action[i], model.repeat[i]);
        }
        fip_root_scan.num_fips = model.num_fips;
        for (query = 0; query < 6; ++query) {
            event_t expected[MAX_EVENTS];
            int n;
            const int32_t q = query < 4 ? query : (int32_t)next_random(SCAN_RECORDS) + 1;
            const int32_t want = model_check(&model, q, expected, &n);
            int same;
            event_count = 0;
            same = fip_check_and_process_impl("scan", q, 1, 2, 3, 4) == want && event_count == n;
            for (i = 0; same && i < n; ++i) {
                same = events[i].kind == expected[i].kind && events[i].record == expected[i].record &&
                       events[i].result == expected[i].result;
            }
            for (i = 0; same && i < SCAN_RECORDS; ++i) {
                same = scan_record(i)->enabled == model.enabled[i] && scan_record(i)->repeat_count == model.repeat[i];
            }
            if (!same) {
                ++mismatches;
                if (mismatches <= 5) {
                    printf("mismatch: state %d query %d\n", k, (int)q);
                }
            }
            evaluations += n;
            fired += want;
        }
    }
    printf("states=%d callbacks=%ld fired=%ld mismatches=%ld\n", states, evaluations, fired, mismatches);
}

static const client_scenario_t scenarios[] = {
    {"duplicate_ids", duplicate_ids},
    {"home_record_other_id", home_record_other_id},
    {"group_edges", group_edges},
    {"before_init", before_init},
    {"random", random_states},
};

CLIENT_MAIN(scenarios)
