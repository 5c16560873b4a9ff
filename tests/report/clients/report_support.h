/* SPDX-License-Identifier: MIT */
/*
 * What the report clients share: their own calloc, which preempts the C
 * library's for libmurn.so as well, and the printing of handed-over buffers.
 */
#ifndef MURN_TEST_REPORT_SUPPORT_H
#define MURN_TEST_REPORT_SUPPORT_H

#include <stddef.h>

#include "client.h"

/* While watching, calloc counts its calls, records the last size asked for,
 * fails when told to, and runs the hook (once) before it allocates. */
void report_watch_calloc(int fail);
void report_unwatch_calloc(void);
int report_calloc_calls(void);
size_t report_calloc_last_size(void);
void report_calloc_hook(void (*hook)(void));

/* Bytes the heap has handed out and not taken back. */
size_t report_heap_in_use(void);

/* Prints the text of a buffer of that capacity verbatim, then
 * "[length L of C, rest zero]", after checking that the text ends within the
 * capacity and every byte after it is 0. */
void report_print_buffer(const char *buffer, size_t capacity);

/* Checks that all of a buffer is 0 and prints "zero-filled". */
void report_print_zero_filled(const char *buffer, size_t capacity);

/* Each runs one operation with a sentinel in the caller's variable and the
 * calloc calls counted, prints "<operation> <label>: <result> (calloc <n>)"
 * and then the buffer handed over (checked to be of the result's size), or
 * what the variable holds when none was: "variable kept" or "variable null".
 * The buffer is freed afterwards. */
void report_show(const char *label, const char *module);
void report_xml(const char *label, uintptr_t unused, const char *module);
void report_list(void);

/* Runs operation "show", "xml" or "list" (on module) with calloc failing and
 * prints its result, the calloc calls, the variable and whether the heap in
 * use has changed. */
void report_alloc_fails(const char *operation, const char *module);

/* A pointer that no allocation returns: what the caller's variable holds
 * before a call that must leave it alone. */
#define REPORT_SENTINEL ((char *)(uintptr_t)0x5a5a5a5au)

#endif
