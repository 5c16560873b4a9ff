/* SPDX-License-Identifier: MIT */
/* Runs a script of arming, disarming and evaluation steps against module ctl
 * and prints what each step observes. Steps (one argument each):
 *   init                       fip_module_init("ctl", ...) with the table below
 *   enable M ID REPEAT ACTION DATA   DATA: - (NULL), new (a fresh blob), same
 *                              (the blob FIP ID already holds)
 *   disable M ID
 *   check M ID                 fip_check_and_process_impl, arguments 1..4 below
 *   inline NAME                FIP_CHECK on fip_entry_ctl_NAME
 *   action M ID                fip_action on the record of ctl at index ID-1
 *   cmp N                      the comparator returns N from now on
 *   nocmp                      re-initialises ctl without a comparator
 *   raw ID FIELD VALUE         writes a record field directly
 *   state ID                   prints the record at index ID-1
 *   blobs                      prints the tracked-memory counters
 *   mode MODE                  what the callbacks do besides printing:
 *                              peek (the handler prints its record), rearm
 *                              (the handler re-arms its FIP, repeat 5),
 *                              nest (the handler evaluates its FIP again, once),
 *                              disarm (the comparator disarms its FIP), plain
 *   other ID                   fip_action with module ctl on a record of module
 *                              ctl_other (its ID-th record)
 *   null                       fip_action with a NULL record
 *   fill ID                    fills the description of FIP ID, leaving no NUL
 */
#include <stdint.h>

#include "client.h"
#include "mtrack.h"

FIP_MODULE(ctl);
FIP_DECLARE(ctl, free_point, "a point whose action is chosen when armed");
FIP_DECLARE_ACTION(ctl, fixed_point, 5, "a point bound to action 5");
FIP_DECLARE(ctl, other_point, "another point");

/* A second module, whose records ctl's table and comparator may evaluate. */
FIP_MODULE(ctl_other);
FIP_DECLARE(ctl_other, foreign_point, "a point of another module");

#define ARG1 ((uintptr_t)1)
#define ARG2 UINTPTR_MAX
#define ARG3 ((uintptr_t)0x80000000u)
#define ARG4 ((uintptr_t)4)

static int32_t comparator_result;
static char mode[16] = "plain";
static int nesting;
static const char *passed_module;

#define MAX_BLOBS 64
static void *blobs[MAX_BLOBS];
static int blob_count;

static const char *blob_name(const void *p) {
    static char names[4][16];
    static int next;
    char *name = names[next++ % 4];
    int i;
    if (p == NULL) {
        return "null";
    }
    for (i = 0; i < blob_count; ++i) {
        if (blobs[i] == p) {
            snprintf(name, 16, "b%d", i + 1);
            return name;
        }
    }
    return "foreign";
}

static void print_args(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4) {
    printf("args=%s", a1 == ARG1 && a2 == ARG2 && a3 == ARG3 && a4 == ARG4 ? "as-passed" : "CHANGED");
}

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    printf("  comparator id=%d module=%s%s ", (int)id, module, module == passed_module ? "(caller's)" : "(copy)");
    print_args(a1, a2, a3, a4);
    printf(" data=%s -> %d\n", blob_name(data), (int)comparator_result);
    if (strcmp(mode, "disarm") == 0) {
        fip_disable("ctl", id);
    }
    return comparator_result;
}

#define HANDLER(fn, label, result)                                                                     \
    static int32_t fn(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) { \
        const int32_t r = (result);                                                                    \
        printf("  handler %s id=%d ", label, (int)id);                                                 \
        print_args(a1, a2, a3, a4);                                                                    \
        printf(" data=%s -> %d\n", blob_name(data), (int)r);                                          \
        return r;                                                                                      \
    }
static void handler_mode(int32_t id);
HANDLER(returns_one, "one", (handler_mode(id), 1))
HANDLER(returns_two, "two", 2)
HANDLER(returns_zero, "zero", 0)
HANDLER(returns_minus, "minus", -1)
HANDLER(fixed_handler, "fixed", 1)
HANDLER(late_duplicate, "late-duplicate", 1)

/* What the handler does besides printing, per mode. */
static void handler_mode(int32_t id) {
    const fip_entry_t *e = fip_root_ctl.fip_start + (id - 1);
    if (strcmp(mode, "peek") == 0) {
        printf("  handler sees enabled=%d repeat=%d\n", (int)e->enabled, (int)e->repeat_count);
    } else if (strcmp(mode, "rearm") == 0) {
        fip_enable("ctl", id, 5, 1, NULL);
    } else if (strcmp(mode, "nest") == 0 && nesting == 0) {
        ++nesting;
        printf("  nested check=%d\n", (int)fip_check_and_process_impl("ctl", id, ARG1, ARG2, ARG3, ARG4));
        --nesting;
    }
}

static fip_action_t actions[] = {
    {1, "returns one", returns_one},   {2, "returns two", returns_two},     {3, "returns zero", returns_zero},
    {4, "returns minus", returns_minus}, {5, "fixed", fixed_handler},      {6, "null first", NULL},
    {6, "duplicate", late_duplicate},
};

static void usr_input(void) {}

static fip_entry_t *record(int id) {
    return fip_root_ctl.fip_start + (id - 1);
}

static void *data_arg(const char *kind, int id) {
    if (strcmp(kind, "-") == 0) {
        return NULL;
    }
    if (strcmp(kind, "same") == 0) {
        return record(id)->user_data;
    }
    CLIENT_CHECK(strcmp(kind, "new") == 0 && blob_count < MAX_BLOBS);
    blobs[blob_count] = mtrack_alloc(8);
    return blobs[blob_count++];
}

static void state(int id) {
    const fip_entry_t *e = record(id);
    printf("fip %d: id=%d enabled=%d action=%d repeat=%d fixed=%d data=%s\n", id, (int)e->id, (int)e->enabled,
           (int)e->action_id, (int)e->repeat_count, (int)e->action_fixed, blob_name(e->user_data));
}

static int32_t *field(fip_entry_t *e, const char *name) {
    if (strcmp(name, "enabled") == 0) return &e->enabled;
    if (strcmp(name, "id") == 0) return &e->id;
    if (strcmp(name, "action") == 0) return &e->action_id;
    if (strcmp(name, "repeat") == 0) return &e->repeat_count;
    CLIENT_CHECK(!"known field");
    return NULL;
}

static void run_script(int argc, char **argv) {
    static char module_copy[64];
    int i;
    for (i = 0; i < argc; ++i) {
        char *words[6] = {0};
        char step[256];
        int n = 0;
        char *w;
        snprintf(step, sizeof step, "%s", argv[i]);
        for (w = strtok(step, " "); w != NULL && n < 6; w = strtok(NULL, " ")) {
            words[n++] = w;
        }
        CLIENT_CHECK(n > 0);
        printf("> %s\n", argv[i]);
        if (n >= 2) {
            /* the caller's own string, not a literal the library could share */
            snprintf(module_copy, sizeof module_copy, "%s", strcmp(words[1], "NULL") == 0 ? "" : words[1]);
            passed_module = strcmp(words[1], "NULL") == 0 ? NULL : module_copy;
        }
        if (strcmp(words[0], "init") == 0) {
            printf("init=%d\n", (int)fip_module_init("ctl", (int32_t)(sizeof actions / sizeof actions[0]), usr_input,
                                                     comparator, actions));
        } else if (strcmp(words[0], "nocmp") == 0) {
            printf("init=%d\n",
                   (int)fip_module_init("ctl", (int32_t)(sizeof actions / sizeof actions[0]), NULL, NULL, actions));
        } else if (strcmp(words[0], "enable") == 0 && n == 6) {
            fip_enable(passed_module, atoi(words[2]), atoi(words[3]), atoi(words[4]), data_arg(words[5], atoi(words[2])));
        } else if (strcmp(words[0], "disable") == 0 && n == 3) {
            fip_disable(passed_module, atoi(words[2]));
        } else if (strcmp(words[0], "check") == 0 && n == 3) {
            printf("check=%d\n", (int)fip_check_and_process_impl(passed_module, atoi(words[2]), ARG1, ARG2, ARG3, ARG4));
        } else if (strcmp(words[0], "action") == 0 && n == 3) {
            printf("action=%d\n", (int)fip_action(passed_module, record(atoi(words[2])), ARG1, ARG2, ARG3, ARG4));
        } else if (strcmp(words[0], "inline") == 0 && n == 2) {
            int32_t r;
            passed_module = NULL;
            if (strcmp(words[1], "free_point") == 0) {
                r = FIP_CHECK(ctl, free_point, ARG1, ARG2, ARG3, ARG4);
            } else if (strcmp(words[1], "fixed_point") == 0) {
                r = FIP_CHECK(ctl, fixed_point, ARG1, ARG2, ARG3, ARG4);
            } else {
                r = FIP_CHECK(ctl, other_point, ARG1, ARG2, ARG3, ARG4);
            }
            printf("inline=%d\n", (int)r);
        } else if (strcmp(words[0], "cmp") == 0 && n == 2) {
            comparator_result = atoi(words[1]);
        } else if (strcmp(words[0], "raw") == 0 && n == 4) {
            /* through unsigned long: a long of 32 bits would clip 0x80000000 */
            *field(record(atoi(words[1])), words[2]) = (int32_t)(uint32_t)strtoul(words[3], NULL, 0);
        } else if (strcmp(words[0], "state") == 0 && n == 2) {
            state(atoi(words[1]));
        } else if (strcmp(words[0], "mode") == 0 && n == 2) {
            snprintf(mode, sizeof mode, "%s", words[1]);
        } else if (strcmp(words[0], "other") == 0 && n == 2) {
            passed_module = module_copy;
            snprintf(module_copy, sizeof module_copy, "ctl");
            fip_entry_t *foreign = fip_root_ctl_other.fip_start + (atoi(words[1]) - 1);
            foreign->action_id = 1;
            foreign->repeat_count = 2;
            printf("other=%d\n", (int)fip_action(passed_module, foreign, ARG1, ARG2, ARG3, ARG4));
            printf("foreign: id=%d enabled=%d repeat=%d\n", (int)foreign->id, (int)foreign->enabled,
                   (int)foreign->repeat_count);
        } else if (strcmp(words[0], "fill") == 0 && n == 2) {
            memset(record(atoi(words[1]))->description, 'd', sizeof record(1)->description);
        } else if (strcmp(words[0], "null") == 0) {
            printf("null=%d\n", (int)fip_action("ctl", NULL, ARG1, ARG2, ARG3, ARG4));
        } else if (strcmp(words[0], "blobs") == 0) {
            printf("blobs: live=%d bad=%d\n", (int)mtrack_live_blocks(), (int)mtrack_bad_frees());
        } else {
            CLIENT_CHECK(!"known step");
        }
    }
}

static const client_scenario_t scenarios[] = {
    {"script", run_script},
};

CLIENT_MAIN(scenarios)
