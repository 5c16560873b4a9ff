/* SPDX-License-Identifier: MIT */
/* A comparator and handlers that record, in order, which record each run was
 * for and what it returned, printing each run unless quiet. Each record's
 * blob is its label, an element of the client's labels[LABELS], and the
 * comparator returns comparator_results[label]: the client defines both
 * arrays and LABELS before including this. */
#ifndef MURN_TEST_RECORDED_CALLBACKS_H
#define MURN_TEST_RECORDED_CALLBACKS_H

#include <stdint.h>
#include <stdio.h>

#include "client.h"

#define MAX_EVENTS 128

/* One callback run: 'c' comparator or 'h' handler, for a record, with its result. */
typedef struct event {
    char kind;
    int record;
    int32_t result;
} event_t;

static event_t events[MAX_EVENTS];
static int event_count;
static int quiet;

static int label_of(const void *data) {
    const int32_t *label = data;
    CLIENT_CHECK(label != NULL && label >= labels && label < labels + LABELS);
    return (int)*label;
}

static void record_event(char kind, const void *data, int32_t result) {
    CLIENT_CHECK(event_count < MAX_EVENTS);
    events[event_count].kind = kind;
    events[event_count].record = label_of(data);
    events[event_count].result = result;
    if (!quiet) {
        printf("  %s record %d -> %d\n", kind == 'c' ? "comparator" : "handler", events[event_count].record,
               (int)result);
    }
    ++event_count;
}

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    const int32_t result = comparator_results[label_of(data)];
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4;
    record_event('c', data, result);
    return result;
}

#define HANDLER(fn, result)                                                                            \
    static int32_t fn(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) { \
        (void)id, (void)a1, (void)a2, (void)a3, (void)a4;                                              \
        record_event('h', data, result);                                                               \
        return result;                                                                                 \
    }

#endif
