/* SPDX-License-Identifier: MIT */
/* A client that initialises its module again and again, with tables of
 * ROWS rows, while threads evaluate the module's armed FIP: the heap must
 * stay flat, and every evaluation must fire through one of the client's
 * handlers.
 *
 *   table_churn_client console COUNT ROWS VARIANT   through murn_ctl_module_init
 *   table_churn_client plain COUNT ROWS VARIANT     through fip_module_init (as
 *                                              murn-run takes it)
 * VARIANT: same (one table), handlers (the same rows with other handlers
 * each time), alternate (two tables of other names in turn). */
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <unistd.h>

#include "client.h"
#include "murn_ctl.h"

FIP_MODULE(reinit);
FIP_DECLARE(reinit, point, "evaluated while the module is initialised again"); /* id 2 */

enum { evaluators = 3, most_rows = 1000, look_every = 1000 };
static const size_t most_growth = 1 << 20;

/* What a sanitizer's allocator holds, or the C library's. */
extern size_t __sanitizer_get_current_allocated_bytes(void) __attribute__((weak));

static size_t live_bytes(void) {
    if (__sanitizer_get_current_allocated_bytes != NULL) {
        return __sanitizer_get_current_allocated_bytes();
    }
    {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }
}

static int32_t fires(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static int32_t fires_too(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t tables[2][most_rows];
static atomic_int stopping;
static atomic_long evaluated, not_fired;

static void *evaluate(void *unused) {
    (void)unused;
    while (!atomic_load(&stopping)) {
        if (FIP_CHECK(reinit, point, 0, 0, 0, 0) != 1) {
            atomic_fetch_add(&not_fired, 1);
        }
        atomic_fetch_add(&evaluated, 1);
    }
    return NULL;
}

static void fill(fip_action_t *rows, int count, const char *suffix, fip_action_fn handler) {
    int i;
    for (i = 0; i < count; ++i) {
        rows[i].id = i + 1;
        snprintf(rows[i].name, sizeof rows[i].name, "row%d%s", i + 1, suffix);
        rows[i].handler = handler;
    }
}

static void reinitialise(int argc, char **argv, int through_console) {
    const long count = argc == 3 ? atol(argv[0]) : 0;
    const int rows = argc == 3 ? atoi(argv[1]) : 0;
    const char *variant = argc == 3 ? argv[2] : "";
    const int alternate = strcmp(variant, "alternate") == 0, handlers = strcmp(variant, "handlers") == 0;
    pthread_t threads[evaluators];
    char *reply = NULL;
    size_t baseline;
    long n;
    int t;
    CLIENT_CHECK(count > 0 && rows > 0 && rows <= most_rows);
    CLIENT_CHECK(alternate || handlers || strcmp(variant, "same") == 0);
    fill(tables[0], rows, "", fires);
    fill(tables[1], rows, alternate ? "b" : "", handlers ? fires_too : fires);
    CLIENT_CHECK(murn_ctl_module_init("reinit", rows, NULL, NULL, tables[0]) == 0);
    CLIENT_CHECK(murn_ctl_exec("enable reinit 2 action=1", &reply) == MURN_CTL_OK);
    free(reply);
    /* The debug log closed for good, and gone: millions of evaluation lines
     * would say nothing here. */
    libmurn_terminate();
    {
        char log[64];
        snprintf(log, sizeof log, "/log/libmurn.%d", (int)getpid());
        unlink(log);
    }
    for (t = 0; t < evaluators; ++t) {
        CLIENT_CHECK(pthread_create(&threads[t], NULL, evaluate, NULL) == 0);
    }
    baseline = live_bytes();
    for (n = 1; n <= count; ++n) {
        fip_action_t *table = tables[n % 2];
        if (through_console) {
            CLIENT_CHECK(murn_ctl_module_init("reinit", rows, NULL, NULL, table) == 0);
        } else {
            CLIENT_CHECK(fip_module_init("reinit", rows, NULL, NULL, table) == 0);
        }
        if (n % look_every == 0 && live_bytes() > baseline + most_growth) {
            break;
        }
    }
    atomic_store(&stopping, 1);
    for (t = 0; t < evaluators; ++t) {
        pthread_join(threads[t], NULL);
    }
    if (n > count) {
        printf("heap flat over %ld initialisations\n", count);
    } else {
        printf("heap grew by %zu bytes within %ld initialisations\n", live_bytes() - baseline, n);
    }
    CLIENT_CHECK(atomic_load(&evaluated) > 0);
    printf("evaluations that did not fire: %ld\n", atomic_load(&not_fired));
}

static void console(int argc, char **argv) {
    reinitialise(argc, argv, 1);
}

static void plain(int argc, char **argv) {
    reinitialise(argc, argv, 0);
}

static const client_scenario_t scenarios[] = {
    {"console", console},
    {"plain", plain},
};

CLIENT_MAIN(scenarios)
