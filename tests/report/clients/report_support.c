/* SPDX-License-Identifier: MIT */
#include "report_support.h"

#include <malloc.h>
#include <stdint.h>

/* The allocator that the client's calloc hands the work on to: the C
 * library's, or the sanitizer's when a sanitizer owns the heap. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REPORT_REAL_CALLOC __interceptor_calloc
#else
#define REPORT_REAL_CALLOC __libc_calloc
#endif
/* Replaces calloc for the whole client so that a library call can be observed, made to fail or
   disturbed halfway, and prints the outcome in a fixed form. A helper puts the sentinel in its
   variable, starts watching, makes one library call and stops watching before it prints, so its
   own output is not counted. The counter and last size outlive the watch and are then checked
   against the returned capacity. All of this rests on a few static variables, so one operation is
   watched at a time. */
extern void *REPORT_REAL_CALLOC(size_t count, size_t size);

static int watching;
static int failing;
static int calls;
static size_t last_size;
static void (*pending_hook)(void);

void *calloc(size_t count, size_t size) {
    /* Calls outside a watch go straight through and leave the counters alone. */
    if (watching) {
        ++calls;
        last_size = count * size;
        if (pending_hook != NULL) {
            void (*hook)(void) = pending_hook;
            /* Cleared before the call, so the hook runs once even if it allocates and comes back
               in here. */
            pending_hook = NULL;
            hook();
        }
        /* Tested after counting, so a refused call still shows as "calloc 1". */
        if (failing) {
            return NULL;
        }
    }
    return REPORT_REAL_CALLOC(count, size);
}

/* Leaves pending_hook alone: a scenario sets the hook first and report_show starts the watch
   afterwards, so clearing it here would lose it. */
void report_watch_calloc(int fail) {
    calls = 0;
    last_size = 0;
    failing = fail;
    watching = 1;
}

void report_unwatch_calloc(void) {
    watching = 0;
    failing = 0;
    /* Drops a hook that no calloc consumed, so it cannot fire in a later operation. */
    pending_hook = NULL;
}

int report_calloc_calls(void) {
    return calls;
}

size_t report_calloc_last_size(void) {
    return last_size;
}

void report_calloc_hook(void (*hook)(void)) {
    pending_hook = hook;
}

size_t report_heap_in_use(void) {
    return mallinfo2().uordblks;
}

void report_print_buffer(const char *buffer, size_t capacity) {
    const char *nul;
    size_t length, i;
    CLIENT_CHECK(buffer != NULL && buffer != REPORT_SENTINEL);
    /* The search is bounded by the capacity, so a text without a NUL fails the check instead of
       being read past its end. */
    nul = memchr(buffer, '\0', capacity);
    CLIENT_CHECK(nul != NULL);
    length = (size_t)(nul - buffer);
    for (i = length; i < capacity; ++i) {
        CLIENT_CHECK(buffer[i] == '\0');
    }
    /* fputs, because the text is data and may hold a percent sign. */
    fputs(buffer, stdout);
    printf("[length %u of %u, rest zero]\n", (unsigned)length, (unsigned)capacity);
}

void report_print_zero_filled(const char *buffer, size_t capacity) {
    size_t i;
    CLIENT_CHECK(buffer != NULL && buffer != REPORT_SENTINEL);
    for (i = 0; i < capacity; ++i) {
        CLIENT_CHECK(buffer[i] == '\0');
    }
    printf("zero-filled\n");
}

/* Separates a call that gave up before touching the variable ("kept") from one whose allocation
   failed and stored NULL ("null"). */
static const char *variable_state(const char *buffer) {
    if (buffer == REPORT_SENTINEL) {
        return "kept";
    }
    return buffer == NULL ? "null" : "written";
}

/* A buffer handed over has the size asked of calloc; no other outcome may
 * leave an allocation in the variable. */
static void print_outcome(int32_t result, char *buffer, int text) {
    if (result <= 0) {
        printf(", variable %s\n", variable_state(buffer));
        CLIENT_CHECK(buffer == REPORT_SENTINEL || buffer == NULL);
        return;
    }
    printf("\n");
    /* The returned number must be the size allocated: 326 returned means that 326 bytes were asked
       for. */
    CLIENT_CHECK(report_calloc_last_size() == (size_t)result);
    if (text) {
        report_print_buffer(buffer, (size_t)result);
    } else {
        report_print_zero_filled(buffer, (size_t)result);
    }
    free(buffer);
}

void report_show(const char *label, const char *module) {
    char *buffer = REPORT_SENTINEL;
    int32_t result;
    report_watch_calloc(0);
    result = fip_show(module, &buffer);
    report_unwatch_calloc();
    printf("fip_show %s: %d (calloc %d)", label, (int)result, calls);
    print_outcome(result, buffer, 1);
}

void report_xml(const char *label, uintptr_t unused, const char *module) {
    char *buffer = REPORT_SENTINEL;
    int32_t result;
    report_watch_calloc(0);
    result = fip_show_xml(unused, module, &buffer);
    report_unwatch_calloc();
    printf("fip_show_xml %s: %d (calloc %d)", label, (int)result, calls);
    print_outcome(result, buffer, 0);
}

/* fip_show_modules returns nothing, so the capacity is taken from the last calloc size. */
void report_list(void) {
    char *buffer = REPORT_SENTINEL;
    report_watch_calloc(0);
    fip_show_modules(&buffer);
    report_unwatch_calloc();
    printf("fip_show_modules: calloc %d", calls);
    if (buffer == REPORT_SENTINEL || buffer == NULL) {
        printf(", variable %s\n", variable_state(buffer));
        return;
    }
    printf(" of %u bytes\n", (unsigned)last_size);
    report_print_buffer(buffer, last_size);
    free(buffer);
}

void report_alloc_fails(const char *operation, const char *module) {
    char *buffer = REPORT_SENTINEL;
    int32_t result = 0;
    int has_result = 1;
    /* Taken before the watch as the level to compare with once the call has failed. */
    const size_t before = report_heap_in_use();
    report_watch_calloc(1);
    if (strcmp(operation, "show") == 0) {
        result = fip_show(module, &buffer);
    } else if (strcmp(operation, "xml") == 0) {
        result = fip_show_xml(0, module, &buffer);
    } else {
        CLIENT_CHECK(strcmp(operation, "list") == 0);
        fip_show_modules(&buffer);
        has_result = 0;
    }
    report_unwatch_calloc();
    if (has_result) {
        printf("%s: %d", operation, (int)result);
    } else {
        printf("%s: no result", operation);
    }
    printf(" (calloc %d), variable %s, heap in use %s\n", calls, variable_state(buffer),
           report_heap_in_use() == before ? "unchanged" : "changed");
}
