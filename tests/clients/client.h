/* SPDX-License-Identifier: MIT */
/*
 * Scenario harness of the client images. Each client image is a program
 * linked against libmurn.so as real clients link; it runs the one scenario
 * named on its command line and prints what it observes, which the test
 * runner compares with golden text. Exit status 0 means the scenario ran to
 * its end; CLIENT_CHECK failures exit 3 with the failed condition on stderr.
 */
#ifndef MURN_TEST_CLIENT_H
#define MURN_TEST_CLIENT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "murn.h"

typedef struct client_scenario {
    const char *name;
    void (*run)(int argc, char **argv);
} client_scenario_t;

#define CLIENT_CHECK(cond)                                                         \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            exit(3);                                                               \
        }                                                                          \
    } while (0)

/* One line per root record field that the library writes. */
static inline void client_print_root(const fip_root_t *root) {
    if (root == NULL) {
        printf("root: none\n");
        return;
    }
    printf("root %s: num_fips=%d num_actions=%d actions=%s uih=%s comparator=%s\n", root->name,
           (int)root->num_fips, (int)root->num_actions, root->actions ? "set" : "null",
           root->usr_input_handler ? "set" : "null", root->comparator ? "set" : "null");
}

static inline void client_print_entry(const char *label, const fip_entry_t *e) {
    printf("%s: id=%d enabled=%d action_id=%d repeat=%d fixed=%d data=%s desc=%s\n", label, (int)e->id,
           (int)e->enabled, (int)e->action_id, (int)e->repeat_count, (int)e->action_fixed,
           e->user_data ? "set" : "null", e->description);
}

/* The walked root section, as the library sees it. */
static inline void client_print_walk(void) {
    const fip_root_t *r;
    printf("walk:");
    for (r = __start_dalk_fip_root; r < __stop_dalk_fip_root; ++r) {
        printf(" %s", r->name);
    }
    printf("\n");
}

static inline int client_main(const client_scenario_t *scenarios, size_t count, int argc, char **argv) {
    size_t i;
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2) {
        fprintf(stderr, "usage: %s SCENARIO [ARGS...]\n", argv[0]);
        return 2;
    }
    for (i = 0; i < count; ++i) {
        if (strcmp(scenarios[i].name, argv[1]) == 0) {
            scenarios[i].run(argc - 2, argv + 2);
            return 0;
        }
    }
    fprintf(stderr, "unknown scenario %s\n", argv[1]);
    return 2;
}

#define CLIENT_MAIN(table)                                                \
    int main(int argc, char **argv) {                                     \
        return client_main(table, sizeof(table) / sizeof(table[0]), argc, argv); \
    }

#endif
