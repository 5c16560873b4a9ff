/* SPDX-License-Identifier: MIT */
/* Runs one case of an injection point N times for callgrind: each call goes through its
 * own probe_<case> function, which bench/callgrind.sh names with
 * --toggle-collect, so the instructions counted are those of the calls alone.
 * probe_frame is the frame every probe has, a bare return; the other probes'
 * counts less its count are the case's own instructions.
 *
 * Usage: murn_bench_probe CASE N */
#include <fiu-control.h>
#include <fiu.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench_support.h"

#define PROBE __attribute__((noinline, noipa))

static int bare_flag;

PROBE void probe_frame(void) {
}

PROBE int32_t probe_bare_load(void) {
    return __atomic_load_n(&bare_flag, __ATOMIC_RELAXED);
}

PROBE int32_t probe_inline_check(void) {
    return FIP_CHECK(hot, disarmed, 1, 2, 3, 4);
}

PROBE int32_t probe_direct_1x4(void) {
    return fip_check_and_process_impl("target_m1_f4", 4, 1, 2, 3, 4);
}

PROBE int32_t probe_direct_8x64(void) {
    return fip_check_and_process_impl("target_m8_f64", 64, 1, 2, 3, 4);
}

PROBE int32_t probe_direct_512x1024(void) {
    return fip_check_and_process_impl("target_m512_f1024", 1024, 1, 2, 3, 4);
}

PROBE int32_t probe_plain_walk_8x64(void) {
    return plain_walk_check("target_m8_f64", 64);
}

PROBE int32_t probe_fiu_fail_disabled(void) {
    return fiu_fail("bench/disabled");
}

PROBE int32_t probe_fiu_fail_disabled_1000(void) {
    return fiu_fail("bench/disabled");
}

PROBE int32_t probe_fiu_fail_enabled(void) {
    return fiu_fail("bench/enabled");
}

/* Armed points, with the debug log closed. */
PROBE int32_t probe_armed_fires(void) {
    return FIP_CHECK(hot, fires, 1, 2, 3, 4);
}

PROBE int32_t probe_armed_rejects(void) {
    return FIP_CHECK(hot, rejects, 1, 2, 3, 4);
}

static int fiu_fires(const char *name, int *failnum, void **failinfo, unsigned int *flags) {
    (void)name, (void)failnum, (void)failinfo, (void)flags;
    return 1;
}

static int fiu_rejects(const char *name, int *failnum, void **failinfo, unsigned int *flags) {
    (void)name, (void)failnum, (void)failinfo, (void)flags;
    return 0;
}

PROBE int32_t probe_fiu_callback_fires(void) {
    return fiu_fail("bench/callback/fires");
}

PROBE int32_t probe_fiu_callback_rejects(void) {
    return fiu_fail("bench/callback/rejects");
}

typedef struct probe_case {
    const char *name;
    int32_t (*probe)(void);
    int fiu_others; /* libfiu points enabled besides the probed one */
} probe_case_t;

static const probe_case_t cases[] = {
    {"bare_load", probe_bare_load, 0},
    {"inline_check", probe_inline_check, 0},
    {"direct_1x4", probe_direct_1x4, 0},
    {"direct_8x64", probe_direct_8x64, 0},
    {"direct_512x1024", probe_direct_512x1024, 0},
    {"plain_walk_8x64", probe_plain_walk_8x64, 0},
    {"fiu_fail_disabled", probe_fiu_fail_disabled, 0},
    {"fiu_fail_disabled_1000", probe_fiu_fail_disabled_1000, 1000},
    {"fiu_fail_enabled", probe_fiu_fail_enabled, 0},
    {"armed_fires", probe_armed_fires, 0},
    {"armed_rejects", probe_armed_rejects, 0},
    {"fiu_callback_fires", probe_fiu_callback_fires, 0},
    {"fiu_callback_rejects", probe_fiu_callback_rejects, 0},
};

int main(int argc, char **argv) {
    const probe_case_t *c = NULL;
    long n;
    long i;
    long sum = 0;
    size_t k;
    if (argc != 3) {
        fprintf(stderr, "usage: %s CASE N\n", argv[0]);
        return 2;
    }
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        if (strcmp(cases[k].name, argv[1]) == 0) {
            c = &cases[k];
        }
    }
    n = atol(argv[2]);
    if (strcmp(argv[1], "frame") == 0 && n > 0) {
        for (i = 0; i < n; ++i) {
            probe_frame();
        }
        printf("frame: %ld calls\n", n);
        return 0;
    }
    if (c == NULL || n <= 0) {
        fprintf(stderr, "unknown case %s or bad count\n", argv[1]);
        return 2;
    }
    fiu_init(0);
    bench_init_modules();
    fiu_enable("bench/enabled", 1, NULL, 0);
    fiu_enable_external("bench/callback/fires", 1, NULL, 0, fiu_fires);
    fiu_enable_external("bench/callback/rejects", 1, NULL, 0, fiu_rejects);
    for (i = 0; i < c->fiu_others; ++i) {
        char name[32];
        snprintf(name, sizeof name, "bench/other/%04ld", i);
        fiu_enable(name, 1, NULL, 0);
    }
    /* Outside the probes: lazy binding, the name index, libfiu's first use. */
    sum += fip_check_and_process_impl("target_m8_f64", 64, 1, 2, 3, 4);
    sum += plain_walk_check("target_m8_f64", 64);
    sum += fiu_fail("bench/disabled") + fiu_fail("bench/enabled");
    sum += c->probe();
    libmurn_terminate(); /* the armed cases run with the log closed */
    for (i = 0; i < n; ++i) {
        sum += c->probe();
    }
    printf("%s: %ld calls, sum %ld\n", c->name, n, sum);
    libmurn_terminate();
    {
        char path[64];
        snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
        unlink(path);
    }
    return 0;
}
