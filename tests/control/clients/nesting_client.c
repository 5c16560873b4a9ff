/* SPDX-License-Identifier: MIT */
/* Evaluations nested in handlers, deeper than any fixed depth: handler after
 * handler evaluates the next FIP, each armed for one firing, down to a FIP
 * evaluated again inside its own handler and a FIP whose comparator disarms
 * it. A thread sees the plain order at every depth: each fires.
 *
 *   nesting_client deep LEVELS */
#include <stdint.h>

#include "client.h"

/* Drives one chain of nested evaluations on a single thread and prints what each returned. The
   deep scenario arms the levels and the two end points, then evaluates level 1; from there descend
   calls evaluate from inside each handler, sharing levels and depth. Results print as the calls
   unwind, deepest first, and a last pass counts the records still armed. */
FIP_MODULE(nest);
FIP_DECLARE(nest, l01, "level 1");
FIP_DECLARE(nest, l02, "level 2");
FIP_DECLARE(nest, l03, "level 3");
FIP_DECLARE(nest, l04, "level 4");
FIP_DECLARE(nest, l05, "level 5");
FIP_DECLARE(nest, l06, "level 6");
FIP_DECLARE(nest, l07, "level 7");
FIP_DECLARE(nest, l08, "level 8");
FIP_DECLARE(nest, l09, "level 9");
FIP_DECLARE(nest, l10, "level 10");
FIP_DECLARE(nest, l11, "level 11");
FIP_DECLARE(nest, l12, "level 12");
FIP_DECLARE(nest, l13, "level 13");
FIP_DECLARE(nest, l14, "level 14");
FIP_DECLARE(nest, again, "evaluated again inside its own handler");
FIP_DECLARE(nest, self_disarming, "disarmed by its comparator");

/* Must match the number of level points: index 15 is already the record of again. */
#define MAX_LEVELS 14

static int levels;
static int depth;
static int again_nested;

/* Index 0 holds the module's dummy record, so level N sits at index N as long as the level points
   are declared first and in order. */
static int32_t level_id(int level) {
    return fip_root_nest.fip_start[level].id;
}

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    if (id == fip_entry_nest_self_disarming.id) {
        fip_disable("nest", id);
    }
    /* Zero lets the handler run; a nonzero result would skip it. */
    return 0;
}

static int32_t evaluate(int32_t id) {
    return fip_check_and_process_impl("nest", id, 1, 2, 3, 4);
}

/* Level `depth` evaluates the next level, or at the bottom the two ends. */
static int32_t descend(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    int32_t r;
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    ++depth;
    if (depth < levels) {
        r = evaluate(level_id(depth + 1));
        /* The nested handler has restored depth by now. With levels 2, level 1 evaluates at depth
           1 and prints "level 2". */
        printf("level %d: %d\n", depth + 1, (int)r);
    } else {
        r = evaluate(fip_entry_nest_again.id);
        printf("again, at depth %d: %d\n", depth + 1, (int)r);
        r = evaluate(fip_entry_nest_self_disarming.id);
        printf("self-disarming, at depth %d: %d\n", depth + 1, (int)r);
    }
    --depth;
    return 1;
}

static int32_t again(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    if (!again_nested) {
        /* Set before evaluating, so that a nested run of this handler returns at once instead of
           recursing without end. */
        again_nested = 1;
        printf("again, nested in its own handler: %d\n", (int)evaluate(id));
    }
    return 1;
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t actions[] = {{1, "descend", descend}, {2, "again", again}, {3, "fire", fire}};

static void deep(int argc, char **argv) {
    int level;
    int armed_after = 0;
    const fip_entry_t *e;
    CLIENT_CHECK(argc == 1);
    levels = atoi(argv[0]);
    /* Text that is not a number becomes 0 and is refused here too. */
    CLIENT_CHECK(levels >= 1 && levels <= MAX_LEVELS);
    CLIENT_CHECK(fip_module_init("nest", 3, NULL, comparator, actions) == 0);
    libmurn_terminate();
    for (level = 1; level <= levels; ++level) {
        fip_enable("nest", level_id(level), 1, 1, NULL);
    }
    fip_enable("nest", fip_entry_nest_again.id, 1, 2, NULL);
    fip_enable("nest", fip_entry_nest_self_disarming.id, 1, 3, NULL);
    printf("level 1: %d\n", (int)evaluate(level_id(1)));
    for (e = fip_root_nest.fip_start; e < fip_root_nest.fip_end; ++e) {
        /* Flags other than 1 also count as armed, hence the comparison with 0. */
        armed_after += e->enabled != 0;
    }
    printf("armed after: %d\n", armed_after);
}

static const client_scenario_t scenarios[] = {
    {"deep", deep},
};

CLIENT_MAIN(scenarios)
