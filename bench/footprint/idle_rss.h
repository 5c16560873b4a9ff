/* SPDX-License-Identifier: MIT */
/* Prints the process's resident set, as /proc/self/status gives it. */
#ifndef MURN_BENCH_IDLE_RSS_H
#define MURN_BENCH_IDLE_RSS_H

#include <stdio.h>
#include <string.h>

static void print_rss(const char *who) {
    char line[256];
    FILE *f = fopen("/proc/self/status", "r");
    if (f == NULL) {
        return;
    }
    while (fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            printf("%-8s %s", who, line);
        }
    }
    fclose(f);
}

#endif
