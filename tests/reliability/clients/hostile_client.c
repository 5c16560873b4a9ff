/* SPDX-License-Identifier: MIT */
/* A client that feeds every public operation, and the console, the inputs
 * that the hostile-input table lists, and prints what each one got. Every
 * scenario ends with the tracked blocks still live and the releases of
 * blocks that were not live ("bad"), which must both be 0. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdint.h>

#include "alloc_fail.h"
#include "client.h"
#include "mtrack.h"
#include "murn_ctl.h"

#define LONG_MODULE m23456789_123456789_123456789_123456789_123456789_123456789_123
#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)
#define LONG_NAME STRINGIFY(LONG_MODULE)

FIP_MODULE(hostile);
FIP_DECLARE(hostile, free_point, "a point with a free action");
FIP_DECLARE(hostile, percent_point, "%n%s%d%x%p %%");
FIP_DECLARE_ACTION(hostile, fixed_point, 2, "a point bound to action 2");

/* a module name of 63 characters, the longest one a record holds */
FIP_MODULE(m23456789_123456789_123456789_123456789_123456789_123456789_123);
FIP_DECLARE(m23456789_123456789_123456789_123456789_123456789_123456789_123, point, "long module's point");

/* its name field is filled with 64 'w' and no NUL before the first lookup */
FIP_MODULE(wide);
FIP_DECLARE(wide, point, "wide module's point");

static char *const sentinel = (char *)(uintptr_t)0x5a5a5a5au;

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)module, (void)a1, (void)a2, (void)a3, (void)a4;
    printf("  comparator: FIP %d data=%s\n", (int)id, data != NULL ? (const char *)data : "(none)");
    return 0;
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    printf("  handler: FIP %d\n", (int)id);
    return 1;
}

static fip_action_t actions[] = {
    {1, "%n%s action", fire},
    {2, "second", fire},
};

static void input_handler(void) {}

static char wide_name[80];

static void init_modules(void) {
    CLIENT_CHECK(fip_module_init("hostile", 2, input_handler, comparator, actions) == 0);
    CLIENT_CHECK(fip_module_init(LONG_NAME, 2, input_handler, comparator, actions) == 0);
    CLIENT_CHECK(fip_module_init(wide_name, 2, input_handler, comparator, actions) == 0);
}

static void print_blobs(void) {
    printf("blobs: live=%d bad=%d\n", (int)mtrack_live_blocks(), (int)mtrack_bad_frees());
}

/* Runs a console line; prints its status and the first line of its reply. */
static void console(const char *line) {
    char *reply = NULL;
    const int status = murn_ctl_exec(line, &reply);
    const char *end = reply != NULL ? strchr(reply, '\n') : NULL;
    printf("console: [%d] %.*s\n", status, end != NULL ? (int)(end - reply) : 0, reply != NULL ? reply : "");
    free(reply);
}

/* Whether any record of any module holds the blob. */
static int held(const void *blob) {
    const fip_root_t *r;
    const fip_entry_t *e;
    for (r = __start_dalk_fip_root; r < __stop_dalk_fip_root; ++r) {
        for (e = r->fip_start; e < r->fip_end; ++e) {
            if (e->user_data == blob) {
                return 1;
            }
        }
    }
    return 0;
}

static void enable_with_blob(const char *module, int32_t id, int32_t repeat) {
    void *blob = mtrack_alloc(8);
    fip_enable(module, id, repeat, 1, blob);
    if (held(blob)) {
        printf("enable: blob held by the FIP\n");
    } else {
        printf("enable: blob kept by the caller (%s)\n", mtrack_is_live(blob) ? "live" : "released!");
        mtrack_free(blob);
    }
}

static void print_report_outcome(const char *label, int32_t result, char *buffer) {
    if (buffer == sentinel) {
        printf("%s: %d, variable kept\n", label, (int)result);
        return;
    }
    if (buffer == NULL) {
        printf("%s: %d, variable null\n", label, (int)result);
        return;
    }
    CLIENT_CHECK(result > 0 && memchr(buffer, '\0', (size_t)result) != NULL);
    if (buffer[0] == '\0') {
        printf("%s: %d, empty text\n", label, (int)result);
    } else {
        printf("%s: %d, first line: %.*s\n", label, (int)result, (int)strcspn(buffer, "\n"), buffer);
    }
    free(buffer);
}

/* The name a scenario argument stands for. */
static const char *name_of(const char *kind) {
    static char name[1024];
    if (strcmp(kind, "null") == 0) {
        return NULL;
    }
    if (strcmp(kind, "empty") == 0) {
        return "";
    }
    if (strcmp(kind, "declared63") == 0) {
        return LONG_NAME;
    }
    if (strcmp(kind, "declared63+x") == 0) {
        snprintf(name, sizeof name, "%sx", LONG_NAME);
        return name;
    }
    if (strcmp(kind, "x600") == 0) {
        memset(name, 'x', 600);
        name[600] = '\0';
        return name;
    }
    if (strcmp(kind, "wide64") == 0) {
        return wide_name;
    }
    if (strcmp(kind, "wide64+tail") == 0) {
        snprintf(name, sizeof name, "%stail", wide_name);
        return name;
    }
    CLIENT_CHECK(strncmp(kind, "text:", 5) == 0);
    return kind + 5;
}

/* Every operation that takes a module name, with this one. */
static void names(int argc, char **argv) {
    const char *name;
    char *buffer = sentinel;
    char line[1100];
    int32_t result;
    CLIENT_CHECK(argc == 1);
    name = name_of(argv[0]);
    init_modules();
    printf("init: %d\n", (int)fip_module_init(name, 2, input_handler, comparator, actions));
    enable_with_blob(name, 2, 1);
    printf("check: %d\n", (int)fip_check_and_process_impl(name, 2, 1, 2, 3, 4));
    fip_disable(name, 2);
    printf("action: %d\n", (int)fip_action(name, &fip_entry_hostile_fixed_point, 1, 2, 3, 4));
    result = fip_show(name, &buffer);
    print_report_outcome("show", result, buffer);
    buffer = sentinel;
    result = fip_show_xml(0, name, &buffer);
    print_report_outcome("xml", result, buffer);
    printf("handler: %s\n", fip_get_usr_input_handler(name) != NULL ? "set" : "null");
    if (name != NULL) {
        snprintf(line, sizeof line, "show %s", name);
        console(line);
    }
    print_blobs();
}

/* Parses a decimal that must fit 32 bits; 0 when it does not. */
static int parse_int32(const char *text, int32_t *value) {
    char *end;
    long long v;
    errno = 0;
    v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return 0;
    }
    *value = (int32_t)v;
    return 1;
}

/* A FIP id given to arming, disarming, the injection point and the console. */
static void ids(int argc, char **argv) {
    char line[128];
    int32_t id;
    CLIENT_CHECK(argc == 1);
    init_modules();
    if (parse_int32(argv[0], &id)) {
        enable_with_blob("hostile", id, 1);
        printf("check: %d\n", (int)fip_check_and_process_impl("hostile", id, 1, 2, 3, 4));
        fip_disable("hostile", id);
    }
    snprintf(line, sizeof line, "enable hostile %s action=1", argv[0]);
    console(line);
    snprintf(line, sizeof line, "disable hostile %s", argv[0]);
    console(line);
    print_blobs();
}

/* A repeat count given to arming and the console, and three firings. */
static void repeats(int argc, char **argv) {
    char line[128];
    int32_t count;
    int i;
    CLIENT_CHECK(argc == 1);
    init_modules();
    if (parse_int32(argv[0], &count)) {
        fip_enable("hostile", 2, count, 1, NULL);
        for (i = 0; i < 3; ++i) {
            const int32_t fired = fip_check_and_process_impl("hostile", 2, 1, 2, 3, 4);
            printf("check: %d enabled=%d repeat=%d\n", (int)fired, (int)fip_entry_hostile_free_point.enabled,
                   (int)fip_entry_hostile_free_point.repeat_count);
        }
        fip_disable("hostile", 2);
    }
    snprintf(line, sizeof line, "enable hostile 2 action=1 repeat=%s", argv[0]);
    console(line);
    printf("record: enabled=%d repeat=%d\n", (int)fip_entry_hostile_free_point.enabled,
           (int)fip_entry_hostile_free_point.repeat_count);
    fip_disable("hostile", 2);
    print_blobs();
}

/* printf conversions in a description, an action name and user data. */
static void conversions(int argc, char **argv) {
    char *buffer = NULL;
    (void)argc, (void)argv;
    init_modules();
    console("enable hostile 3 action=1 repeat=1 data=%n%s%p");
    printf("check: %d\n", (int)fip_check_and_process_impl("hostile", 3, 1, 2, 3, 4));
    CLIENT_CHECK(fip_show("hostile", &buffer) > 0);
    fputs(buffer, stdout);
    free(buffer);
    fip_disable("hostile", 3);
    print_blobs();
}

/* A console line of n bytes with no line break. */
static void console_line(int argc, char **argv) {
    size_t n;
    char *line;
    CLIENT_CHECK(argc == 1);
    n = (size_t)strtoul(argv[0], NULL, 10);
    line = malloc(n + 1);
    CLIENT_CHECK(line != NULL);
    memset(line, 'x', n);
    line[n] = '\0';
    init_modules();
    console(line);
    free(line);
    print_blobs();
}

typedef struct failing_op {
    const char *name;
    void (*run)(void);
} failing_op_t;

static char *kept;  /* what an operation handed over, released after the count */
static int32_t kept_result;

static void op_show(void) {
    kept = sentinel;
    kept_result = fip_show("hostile", &kept);
}

static void op_xml(void) {
    kept = sentinel;
    kept_result = fip_show_xml(0, "hostile", &kept);
}

static void op_modules(void) {
    kept = sentinel;
    kept_result = 0;
    fip_show_modules(&kept);
}

static const char *console_command;

static void op_console(void) {
    kept = sentinel;
    kept_result = murn_ctl_exec(console_command, &kept);
}

static const char *variable(const char *buffer) {
    return buffer == sentinel ? "kept" : buffer == NULL ? "null" : "written";
}

/* What the records hold that an operation might have changed. */
static void print_fip_2(void) {
    printf("    fip 2: enabled=%d action=%d repeat=%d data=%s\n", (int)fip_entry_hostile_free_point.enabled,
           (int)fip_entry_hostile_free_point.action_id, (int)fip_entry_hostile_free_point.repeat_count,
           fip_entry_hostile_free_point.user_data != NULL ? (const char *)fip_entry_hostile_free_point.user_data
                                                          : "(none)");
}

/* Disarms FIP 2 and clears what arming left in it, as its owner may. */
static void reset_fip_2(void) {
    fip_disable("hostile", 2);
    fip_entry_hostile_free_point.action_id = 0;
    fip_entry_hostile_free_point.repeat_count = 0;
}

static void run_failing(const failing_op_t *op) {
    int calls, k;
    alloc_count(0);
    op->run();
    calls = alloc_stop();
    if (kept != sentinel) {
        free(kept);
    }
    reset_fip_2();
    printf("%s: %d allocations\n", op->name, calls);
    for (k = 1; k <= calls; ++k) {
        const size_t blocks = mtrack_live_blocks();
        int left;
        alloc_watch();
        alloc_count(k);
        op->run();
        alloc_stop();
        printf("  allocation %d fails: result %d, variable %s\n", k, (int)kept_result, variable(kept));
        if (op->run == op_console && kept != NULL && kept != sentinel) {
            printf("    reply: %.*s\n", (int)strcspn(kept, "\n"), kept);
        }
        print_fip_2();
        if (kept != sentinel) {
            free(kept);
        }
        reset_fip_2();
        left = alloc_unwatch();
        printf("    blocks left behind %d, tracked blocks %s\n", left,
               mtrack_live_blocks() == blocks ? "unchanged" : "changed");
    }
}

/* Every allocation of every operation that allocates, made to fail in turn. */
static void alloc_failures(int argc, char **argv) {
    static const failing_op_t ops[] = {
        {"fip_show", op_show},
        {"fip_show_xml", op_xml},
        {"fip_show_modules", op_modules},
    };
    static const char *const commands[] = {
        "show hostile",
        "modules",
        "enable hostile 2 action=1 repeat=2 data=payload",
        "disable hostile 2",
        "handler hostile",
        "frob",
    };
    size_t i;
    (void)argc, (void)argv;
    init_modules();
    for (i = 0; i < sizeof ops / sizeof ops[0]; ++i) {
        run_failing(&ops[i]);
    }
    for (i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        const failing_op_t op = {commands[i], op_console};
        console_command = commands[i];
        run_failing(&op);
    }
    print_blobs();
}

/* The operations with the log in whatever state the test left its path:
 * none of their results depends on it. */
static void without_log(int argc, char **argv) {
    char *buffer = sentinel;
    int32_t result;
    (void)argc, (void)argv;
    init_modules();
    printf("log open: %s\n", lib_log_fp != NULL ? "yes" : "no");
    printf("init nosuch: %d\n", (int)fip_module_init("nosuch", 0, NULL, NULL, NULL));
    enable_with_blob("nosuch", 2, 1);
    result = fip_show("nosuch", &buffer);
    print_report_outcome("show nosuch", result, buffer);
    enable_with_blob("hostile", 2, 1);
    printf("check: %d\n", (int)fip_check_and_process_impl("hostile", 2, 1, 2, 3, 4));
    buffer = sentinel;
    result = fip_show("hostile", &buffer);
    print_report_outcome("show hostile", result, buffer);
    console("enable hostile 2 action=2 repeat=1 data=text");
    console("disable hostile 2");
    print_blobs();
}

static const client_scenario_t scenarios[] = {
    {"names", names},
    {"ids", ids},
    {"repeats", repeats},
    {"conversions", conversions},
    {"console_line", console_line},
    {"alloc_failures", alloc_failures},
    {"without_log", without_log},
};

int main(int argc, char **argv) {
    /* As a declaration would fix it, before any lookup. */
    memset(fip_root_wide.name, 'w', sizeof fip_root_wide.name);
    memcpy(wide_name, fip_root_wide.name, sizeof fip_root_wide.name);
    return client_main(scenarios, sizeof scenarios / sizeof scenarios[0], argc, argv);
}
