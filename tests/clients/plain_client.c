/* SPDX-License-Identifier: MIT */
/* A client executable with no sections of its own: the library walks its own
 * root section, which holds only the built-in module fip_master. */
#define _GNU_SOURCE
#include <errno.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client.h"

/* Exercises the built-in module fip_master and the library's log through one scenario per process,
   so each starts with the library not yet set up by an earlier one. Scenarios share the library's
   globals: the fip_master root, its dummy entry and the stream lib_log_fp. The order of calls
   inside a scenario is therefore what it tests, such as a log call before and after the first
   initialisation. Helpers turn error codes, open descriptors and the log file of this process into
   stable text. */
static const char *errno_name(int e) {
    switch (e) {
    case 0: return "0";
    case ENOENT: return "ENOENT";
    case ELOOP: return "ELOOP";
    case EMLINK: return "EMLINK";
    case EPERM: return "EPERM";
    case EINVAL: return "EINVAL";
    case EISDIR: return "EISDIR";
    case EACCES: return "EACCES";
    case EROFS: return "EROFS";
    /* Codes not listed share one word, so the printed text cannot tell them apart. */
    default: return "other";
    }
}

/* The count includes the descriptor that opendir itself holds, so with only 0, 1 and 2 open it
   gives 4. Compare two calls instead of relying on one value; a failed opendir gives -1. */
static int open_fd_count(void) {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    if (d == NULL) {
        return -1;
    }
    while ((e = readdir(d)) != NULL) {
        /* Adds 0 for the "." and ".." entries and 1 for each numbered descriptor. */
        n += e->d_name[0] != '.';
    }
    closedir(d);
    return n;
}

/* Reads the file through a stream of its own, so it sees only what the library has already
   flushed. At most 2047 bytes are shown, leaving room for the terminator that fread does not
   write. */
static void print_own_log(void) {
    char path[80], buf[2048];
    FILE *f;
    size_t n;
    snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
    f = fopen(path, "r");
    if (f == NULL) {
        printf("own log: none\n");
        return;
    }
    n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = '\0';
    fclose(f);
    printf("own log: [%s]\n", buf);
}

static void walk_master(int argc, char **argv) {
    (void)argc, (void)argv;
    client_print_walk();
    client_print_root(&fip_root_fip_master);
    client_print_entry("dummy", &__dummy_entry_fip_master);
    /* The root's bounds must equal the section's linker bounds, with the dummy as first record.
       These checks come before fip_init, so they test the static initialisers and not what setup
       writes. */
    CLIENT_CHECK(fip_root_fip_master.fip_start == __start_dalk_olvet_fip_fip_master);
    CLIENT_CHECK(fip_root_fip_master.fip_end == __stop_dalk_olvet_fip_fip_master);
    CLIENT_CHECK(&__dummy_entry_fip_master == __start_dalk_olvet_fip_fip_master);
    CLIENT_CHECK(__start_dalk_fip_root == &fip_root_fip_master);
    fip_init();
    client_print_root(&fip_root_fip_master);
    client_print_entry("dummy", &__dummy_entry_fip_master);
    /* No module was initialised by name here, so this tells whether fip_init alone opens the log. */
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
}

static void init_master(int argc, char **argv) {
    (void)argc, (void)argv;
    printf("init: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    client_print_root(&fip_root_fip_master);
    client_print_entry("dummy", &__dummy_entry_fip_master);
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
}

static void lookup_names(int argc, char **argv) {
    /* Wrong case, one letter short, one letter long and empty come first; the exact name comes
       last, after the near misses have run. */
    static const char *const names[] = {"FIP_MASTER", "fip_maste", "fip_masterx", "", "fip_master"};
    size_t i;
    (void)argc, (void)argv;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        printf("init [%s]: %d\n", names[i], (int)fip_module_init(names[i], 0, NULL, NULL, NULL));
    }
    printf("init [NULL]: %d\n", (int)fip_module_init(NULL, 0, NULL, NULL, NULL));
}

/* First call of the process with the name in argv[0]. */
static void first_call(int argc, char **argv) {
    FILE *first_stream;
    /* Needs exactly one argument, the module name; otherwise the process exits with 3. */
    CLIENT_CHECK(argc == 1);
    printf("before: num_fips=%d log open: %s\n", (int)fip_root_fip_master.num_fips, lib_log_fp ? "yes" : "no");
    printf("init %s: %d\n", argv[0], (int)fip_module_init(argv[0], 0, NULL, NULL, NULL));
    printf("after: num_fips=%d log open: %s\n", (int)fip_root_fip_master.num_fips, lib_log_fp ? "yes" : "no");
    /* Kept only to compare addresses later; the stream is not used through this copy. */
    first_stream = lib_log_fp;
    fip_root_fip_master.num_fips = 77; /* a second setup would recount it */
    printf("init second: %d\n", (int)fip_module_init("second", 0, NULL, NULL, NULL));
    printf("num_fips: %d same stream: %s\n", (int)fip_root_fip_master.num_fips,
           lib_log_fp == first_stream ? "yes" : "no");
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    client_print_entry("dummy", &__dummy_entry_fip_master);
}

static void direct_init_first(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_init();
    client_print_root(&fip_root_fip_master);
    client_print_entry("dummy", &__dummy_entry_fip_master);
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
    /* The log state is printed on both sides of this call, which separates what fip_init did from
       what the first lookup by name does. */
    printf("init nope: %d\n", (int)fip_module_init("nope", 0, NULL, NULL, NULL));
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
}

static void init_twice(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    /* Arms the dummy by hand, then sets up twice more: the output shows whether 1 and 5 survive
       and whether num_fips stays the same instead of adding up. */
    __dummy_entry_fip_master.enabled = 1;
    __dummy_entry_fip_master.repeat_count = 5;
    fip_init();
    fip_init();
    client_print_root(&fip_root_fip_master);
    client_print_entry("dummy", &__dummy_entry_fip_master);
}

/* An unrecognised name given on the command line, or one of n repeated 'x'. */
static void unknown_name(int argc, char **argv) {
    static char name[1024];
    CLIENT_CHECK(argc == 1);
    /* A leading digit makes the argument a length: "300" gives 300 letters and "0" an empty name.
       The largest length is 1023, as 1024 fails the check that keeps a byte for the terminator.
       Other text is copied and cut at 1023 characters. */
    if (argv[0][0] >= '0' && argv[0][0] <= '9') {
        size_t n = (size_t)atoi(argv[0]);
        CLIENT_CHECK(n < sizeof name);
        memset(name, 'x', n);
        name[n] = '\0';
    } else {
        snprintf(name, sizeof name, "%s", argv[0]);
    }
    printf("init: %d\n", (int)fip_module_init(name, 0, NULL, NULL, NULL));
}

static void util_log(int argc, char **argv) {
    (void)argc, (void)argv;
    murn_util_log_debug("dropped before the log is open");
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    murn_util_log_debug("line one\n");
    /* Must be logged as plain text. Used as a format it would have no arguments behind it, and %n
       would write through a stray pointer. */
    murn_util_log_debug("%s %d %n no format");
    murn_util_log_debug(NULL);
    murn_util_log_debug("");
    /* Comes after the null and empty messages to show that logging still works and how messages
       without a newline are joined. */
    murn_util_log_debug("tail");
    printf("done\n");
}

static void reopen_log(int argc, char **argv) {
    int fds_before, r;
    (void)argc, (void)argv;
    fip_module_init("early", 0, NULL, NULL, NULL);
    /* Taken after the first call, so a log opened there is already part of the baseline. */
    fds_before = open_fd_count();
    /* A marker value set directly before the call, so that a change to errno by the reopen is
       visible. */
    errno = 1234;
    r = fip_open_debug_log_file();
    printf("reopen: %d errno untouched: %s\n", (int)r, errno == 1234 ? "yes" : "no");
    /* Both counts include one directory descriptor, which cancels out. A result of 1 would mean
       that the reopen left an extra descriptor behind. */
    printf("fds: %d\n", open_fd_count() - fds_before);
    fip_module_init("late", 0, NULL, NULL, NULL);
}

/* The names one, two and three mark calls made before termination, after it and after an explicit
   reopen. The second terminate runs with the log already shut down, and the file is read before
   the reopen can change it. */
static void terminate_twice(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("one", 0, NULL, NULL, NULL);
    libmurn_terminate();
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
    libmurn_terminate();
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    fip_module_init("two", 0, NULL, NULL, NULL);
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
    print_own_log();
    printf("open: %d\n", (int)fip_open_debug_log_file());
    fip_module_init("three", 0, NULL, NULL, NULL);
}

/* The first fip_module_init, with the open's outcome reported. */
static void open_outcome(int argc, char **argv) {
    int r;
    (void)argc, (void)argv;
    printf("init: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    printf("log open: %s\n", lib_log_fp ? "yes" : "no");
    /* Opens again explicitly because this return value is the one errno_name can translate. */
    r = fip_open_debug_log_file();
    printf("open: %s log open: %s\n", errno_name(r), lib_log_fp ? "yes" : "no");
    murn_util_log_debug("written");
}

/* Run without a /log directory; then /log appears and a reopen reaches it. */
static void missing_log_dir(int argc, char **argv) {
    int r;
    (void)argc, (void)argv;
    printf("init: %d\n", (int)fip_module_init("nope", 0, NULL, NULL, NULL));
    r = fip_open_debug_log_file();
    printf("open: %s log open: %s\n", errno_name(r), lib_log_fp ? "yes" : "no");
    murn_util_log_debug("dropped");
    /* Must follow the first explicit open, which has to run without the directory. If /log already
       exists, mkdir fails and the scenario exits with 3. */
    CLIENT_CHECK(mkdir("/log", 0755) == 0);
    r = fip_open_debug_log_file();
    printf("open: %s log open: %s\n", errno_name(r), lib_log_fp ? "yes" : "no");
    murn_util_log_debug("kept");
    /* The stream has not been terminated at this point, so "kept" appears only if the library has
       flushed it. */
    print_own_log();
}

/* Sizes the thread array, the barrier and the name table together. Raising it without adding names
   would leave null entries in the table. */
#define RACERS 8
static pthread_barrier_t racers_ready;

/* The argument is an index cast to a pointer, not an address, and the result travels back through
   pthread_join in the same way. */
static void *race_first_init(void *arg) {
    static const char *const names[RACERS] = {"r0", "r1", "r2", "r3", "fip_master", "r5", "r6", "r7"};
    const char *name = names[(size_t)arg];
    /* Holds each thread until all eight have arrived, so their first calls into the library
       overlap as closely as possible. */
    pthread_barrier_wait(&racers_ready);
    return (void *)(size_t)fip_module_init(name, 0, NULL, NULL, NULL);
}

static void concurrent_first_init(int argc, char **argv) {
    pthread_t threads[RACERS];
    size_t i, failures = 0;
    (void)argc, (void)argv;
    /* Has to come before the threads are created, since they wait on the barrier at once. */
    pthread_barrier_init(&racers_ready, NULL, RACERS);
    for (i = 0; i < RACERS; ++i) {
        pthread_create(&threads[i], NULL, race_first_init, (void *)i);
    }
    for (i = 0; i < RACERS; ++i) {
        void *r;
        pthread_join(threads[i], &r);
        /* Adds up the results: seven of the eight names are not fip_master, so a result of 1 for
           each of those gives 7. */
        failures += (size_t)r;
    }
    printf("unrecognised: %d\n", (int)failures);
    /* Printed after all joins, so no racer is still writing. A count added up by several setups
       would show in num_fips. */
    client_print_root(&fip_root_fip_master);
}

/* first_call and unknown_name require one argument after the scenario name; the other scenarios
   ignore theirs. */
static const client_scenario_t scenarios[] = {
    {"walk_master", walk_master},
    {"init_master", init_master},
    {"lookup_names", lookup_names},
    {"first_call", first_call},
    {"direct_init_first", direct_init_first},
    {"init_twice", init_twice},
    {"unknown_name", unknown_name},
    {"util_log", util_log},
    {"reopen_log", reopen_log},
    {"terminate_twice", terminate_twice},
    {"open_outcome", open_outcome},
    {"missing_log_dir", missing_log_dir},
    {"concurrent_first_init", concurrent_first_init},
};

CLIENT_MAIN(scenarios)
