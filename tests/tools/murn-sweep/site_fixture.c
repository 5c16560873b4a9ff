/* SPDX-License-Identifier: MIT */
/* A program whose allocations all go through one helper, grab(), and its
 * FIP; failed at each occasion in turn, its five callers behave apart:
 *   parse_header   writes through the NULL at once                   crash
 *   read_names     80 names; it checks the first 60 allocations only  crash from the 61st
 *   copy_title     copies into the NULL (the C library's memcpy)     crash
 *   open_journal   reports the failure and exits with status 3; the
 *                  report overflows its heap buffer (only a build with
 *                  AddressSanitizer sees it)                          failed / heap overflow
 *   wait_for_pool  waits for memory that never comes                 hang
 * Every line the sweep should point at carries a "site:" comment. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "murn.h"

FIP_MODULE(alloc);
FIP_DECLARE(alloc, no_memory, "an allocation fails");

enum { names = 80, checked_names = 60 };

/* Out of line, as a helper of its own file would be: the compiler may not
 * see which calls get NULL. */
__attribute__((noinline)) static void *grab(size_t size) {
    if (FIP_CHECK(alloc, no_memory, size, 0, 0, 0)) {
        return NULL;
    }
    return malloc(size);
}

/* Each writes what it got and prints it, so that no optimiser drops the
 * write as dead. */
static void parse_header(void) {
    char *header = grab(16);
    header[0] = 'H'; /* site: parse_header */
    header[1] = '\0';
    fputs(header, stdout);
    free(header);
}

static void read_names(void) {
    int i;
    for (i = 0; i < names; ++i) {
        char *name = grab(8);
        if (name == NULL && i < checked_names) {
            continue;
        }
        name[0] = 'n'; /* site: read_names */
        name[1] = '\0';
        fputs(name, stdout);
        free(name);
    }
}

static void copy_title(void) {
    static const char title[] = "a title";
    static volatile size_t length = sizeof title;
    char *title_copy = grab(sizeof title);
    memcpy(title_copy, title, length); /* site: copy_title */
    fputs(title_copy, stdout);
    free(title_copy);
}

static void report(const char *what) {
    /* One byte short: within what the C library's allocator rounds up to.
     * The size goes through a volatile so that an optimising compiler does
     * not see the overflow at build time. */
    volatile size_t short_by = 1;
    char *message = malloc(strlen(what) + 1 - short_by);
    if (message != NULL) {
        strcpy(message, what); /* site: report */
        fprintf(stderr, "%s\n", message);
        free(message);
    }
}

static int open_journal(void) {
    char *journal = grab(32);
    if (journal == NULL) {
        report("out of memory");
        return 3;
    }
    free(journal);
    return 0;
}

static void wait_for_pool(void) {
    char *pool = grab(64);
    while (pool == NULL) {
        pause(); /* site: wait_for_pool */
    }
    free(pool);
}

int main(void) {
    fip_module_init("alloc", 0, NULL, NULL, NULL);
    parse_header();
    read_names();
    copy_title();
    if (open_journal() != 0) {
        return 3;
    }
    wait_for_pool();
    printf("done\n");
    return 0;
}
