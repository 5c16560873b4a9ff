/* SPDX-License-Identifier: MIT */
/* A small store program that knows nothing of murn-run or murn-sweep: it
 * links libmurn.so only. Failed at each occasion in turn, its error paths
 * behave differently:
 *   FIP 2 open_fails    three opening attempts (a fourth, for the spare
 *                       store, the comparator turns away): each failure is
 *                       retried, the program ends as usual
 *   FIP 3 parse_fails   records 1 to 3: a failed record is skipped, but the
 *                       second's failure writes where nothing may be written
 *   FIP 4 flush_fails   two flushes: the first's failure waits forever, the
 *                       second's is reported with exit status 3
 *   FIP 5 never_taken   declared, never reached
 *   FIP 6 first_start   only while ./state is missing, which the program
 *                       then creates: every fresh working directory reaches it
 *   FIP 7               a description with a tab, a backslash and quotes
 * Module idle is declared and never initialised.
 * The first argument, if any: "crash" or "hang" right after start-up,
 * "hang-undumpable" (hangs with the real-time signals at their default
 * action, as a program does before murn's handlers are in place),
 * "thread-exit" (another thread calls exit while this one evaluates FIPs),
 * "opens:N" (N opening attempts), or "detach:session" / "detach:double"
 * (at start-up, a process that leaves the program's session: a child that
 * calls setsid, or the grandchild of one, as daemons start; it writes its
 * process id to a file of that name in the directory SWEEP_DAEMONS and
 * waits forever, and the program goes on once it has).
 * With SWEEP_MARK set, the program writes its process id to that file
 * before it waits forever. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "murn.h"

FIP_MODULE(sweepmod);
FIP_DECLARE(sweepmod, open_fails, "opening the store fails");
FIP_DECLARE(sweepmod, parse_fails, "parsing a record fails");
FIP_DECLARE(sweepmod, flush_fails, "flushing the store fails");
FIP_DECLARE(sweepmod, never_taken, "a path no run takes");
FIP_DECLARE(sweepmod, first_start, "the first start's set-up fails");
FIP_DECLARE(sweepmod, odd_text, "odd\ttext \\ \"quoted\"");

FIP_MODULE(idle);
FIP_DECLARE(idle, unused, "a module nobody initialises");

enum { spare_store = 99 };

static int32_t comparator(int32_t fip_id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *user_data) {
    (void)module, (void)a2, (void)a3, (void)a4, (void)user_data;
    return fip_id == fip_entry_sweepmod_open_fails.id && a1 == spare_store;
}

static void wait_forever(void) {
    const char *mark = getenv("SWEEP_MARK");
    if (mark != NULL) {
        FILE *out = fopen(mark, "w");
        if (out != NULL) {
            fprintf(out, "%d\n", (int)getpid());
            fclose(out);
        }
    }
    for (;;) {
        pause();
    }
}

/* A page that may not be touched, rather than a null pointer: the
 * sanitizer builds would report the null one instead of crashing. */
static void write_where_forbidden(void) {
    int *volatile forbidden = mmap(NULL, (size_t)sysconf(_SC_PAGESIZE), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (forbidden == MAP_FAILED) {
        abort();
    }
    *forbidden = 1;
}

static void detach(const char *how) {
    const int double_fork = strcmp(how, "double") == 0;
    int ready[2];
    char byte = 0;
    pid_t child;
    if (pipe(ready) != 0 || (child = fork()) < 0) {
        abort();
    }
    if (child == 0) {
        char path[4096];
        FILE *note;
        close(ready[0]);
        setsid();
        if (double_fork) {
            int null;
            if (fork() != 0) {
                _exit(0);
            }
            null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        snprintf(path, sizeof path, "%s/%d", getenv("SWEEP_DAEMONS"), (int)getpid());
        note = fopen(path, "w");
        if (note != NULL) {
            fclose(note);
        }
        (void)write(ready[1], &byte, 1);
        close(ready[1]);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    if (read(ready[0], &byte, 1) != 1) {
        abort();
    }
    close(ready[0]);
    if (double_fork) {
        waitpid(child, NULL, 0);
    }
}

static void *exit_soon(void *unused) {
    (void)unused;
    usleep(20000);
    exit(4);
}

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    int attempt, record, flush, attempts = 3;
    fip_module_init("sweepmod", 0, NULL, comparator, NULL);
    if (strcmp(mode, "crash") == 0) {
        write_where_forbidden();
    }
    if (strcmp(mode, "hang") == 0) {
        wait_forever();
    }
    if (strcmp(mode, "hang-undumpable") == 0) {
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
            signal(sig, SIG_DFL);
        }
        wait_forever();
    }
    if (strcmp(mode, "thread-exit") == 0) {
        pthread_t thread;
        pthread_create(&thread, NULL, exit_soon, NULL);
        for (;;) {
            (void)FIP_CHECK(sweepmod, open_fails, 1, 0, 0, 0);
        }
    }
    if (strncmp(mode, "opens:", 6) == 0) {
        attempts = atoi(mode + 6);
    }
    if (strncmp(mode, "detach:", 7) == 0) {
        detach(mode + 7);
    }
    if (access("state", F_OK) != 0) {
        FILE *state = fopen("state", "w");
        if (FIP_CHECK(sweepmod, first_start, 0, 0, 0, 0)) {
            printf("set-up failed, starting without it\n");
        }
        if (state != NULL) {
            fclose(state);
        }
    }
    for (attempt = 1; attempt <= attempts; ++attempt) {
        if (FIP_CHECK(sweepmod, open_fails, attempt, 0, 0, 0)) {
            printf("open attempt %d failed, retrying\n", attempt);
        }
    }
    (void)FIP_CHECK(sweepmod, open_fails, spare_store, 0, 0, 0);
    (void)FIP_CHECK(sweepmod, odd_text, 0, 0, 0, 0);
    for (record = 1; record <= 3; ++record) {
        if (FIP_CHECK(sweepmod, parse_fails, record, 0, 0, 0)) {
            if (record == 2) {
                write_where_forbidden();
            }
            printf("record %d skipped\n", record);
        }
    }
    for (flush = 1; flush <= 2; ++flush) {
        if (FIP_CHECK(sweepmod, flush_fails, flush, 0, 0, 0)) {
            if (flush == 1) {
                wait_forever();
            }
            fprintf(stderr, "flush %d failed\n", flush);
            return 3;
        }
    }
    printf("stored\n");
    return 0;
}
