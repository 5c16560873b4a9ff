/* SPDX-License-Identifier: MIT */
/* A program that knows nothing of murn-run: it links libmurn.so only (or,
 * built with RUN_CLIENT_CONSOLE, libmurn_ctl.so too and initialises through
 * murn_ctl_module_init) and runs the steps its arguments name, in order:
 *   pid           prints its process id
 *   init:M        initialises module M and prints the result
 *   call          its first (or next) call into runmod: "call: fault" or "call: ok"
 *   calls:N       N such calls on one line, "calls: " then 1 for a fault, 0 for ok
 *   show          prints fip_show of runmod
 *   env           what it sees of LD_PRELOAD, murn-run's variables and libmurn_run.so
 *   log           whether its debug log is open, and what is at the log's path
 *   waitfile:P    waits until the file P exists
 *   exit:N        exits with N
 *   raise:N       raises signal N
 *   run WORDS...  runs the rest of the arguments as a child, waits, prints its status */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "murn.h"
#ifdef RUN_CLIENT_CONSOLE
#include "murn_ctl.h"
#define RUN_INIT murn_ctl_module_init
#else
#define RUN_INIT fip_module_init
#endif

FIP_MODULE(runmod);
FIP_DECLARE(runmod, first_call, "the program's first call fails");
FIP_DECLARE(runmod, later_call, "a later call fails");

static int32_t client_action(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4;
    printf("client action on FIP %d data=%s\n", (int)id, data != NULL ? (const char *)data : "(none)");
    return 1;
}

static fip_action_t actions[] = {{1, "client_fail", client_action}};

static void print_variable(const char *name) {
    const char *value = getenv(name);
    printf("%s=%s\n", name, value != NULL ? value : "(unset)");
}

static int shim_mapped(void) {
    char line[4096];
    int found = 0;
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL) {
        return -1;
    }
    while (fgets(line, sizeof line, maps) != NULL) {
        found |= strstr(line, "/libmurn_run.so") != NULL;
    }
    fclose(maps);
    return found;
}

static void print_env(void) {
    static const char *const names[] = {"LD_PRELOAD", "MURN_RUN_LINES", "MURN_RUN_REPORT", "MURN_RUN_PRELOAD",
                                        "MURN_RUN_FOLLOW", "MURN_SERVE", "MURN_ARM", "MURN_CONF"};
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        print_variable(names[i]);
    }
    printf("libmurn_run.so mapped: %s\n", shim_mapped() ? "yes" : "no");
}

static void print_log(void) {
    char path[64];
    struct stat st;
    snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
    printf("log: %s, path: %s\n", lib_log_fp != NULL ? "open" : "closed",
           lstat(path, &st) != 0 ? "nothing" : S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : "other");
}

static void wait_file(const char *path) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(path, F_OK) != 0) {
        nanosleep(&pause, NULL);
    }
}

static int run_child(char **argv) {
    int status = 0;
    pid_t pid;
    fflush(NULL);
    pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        perror("execv");
        _exit(127);
    }
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv) {
    int i;
    setvbuf(stdout, NULL, _IONBF, 0);
    for (i = 1; i < argc; ++i) {
        const char *step = argv[i];
        if (strcmp(step, "pid") == 0) {
            printf("pid %d\n", (int)getpid());
        } else if (strncmp(step, "init:", 5) == 0) {
            printf("init %s: %d\n", step + 5, (int)RUN_INIT(step + 5, 1, NULL, NULL, actions));
        } else if (strcmp(step, "call") == 0) {
            printf("call: %s\n", FIP_CHECK(runmod, first_call, 0, 0, 0, 0) ? "fault" : "ok");
        } else if (strncmp(step, "calls:", 6) == 0) {
            int n = atoi(step + 6);
            printf("calls: ");
            while (n-- > 0) {
                putchar(FIP_CHECK(runmod, first_call, 0, 0, 0, 0) ? '1' : '0');
            }
            putchar('\n');
        } else if (strcmp(step, "show") == 0) {
            char *text = NULL;
            fip_show("runmod", &text);
            printf("%s", text != NULL ? text : "(no report)\n");
            free(text);
        } else if (strcmp(step, "env") == 0) {
            print_env();
        } else if (strcmp(step, "log") == 0) {
            print_log();
        } else if (strncmp(step, "waitfile:", 9) == 0) {
            wait_file(step + 9);
        } else if (strncmp(step, "exit:", 5) == 0) {
            exit(atoi(step + 5));
        } else if (strncmp(step, "raise:", 6) == 0) {
            raise(atoi(step + 6));
        } else if (strcmp(step, "run") == 0 && i + 1 < argc) {
            printf("child status %d\n", run_child(argv + i + 1));
            return 0;
        } else {
            fprintf(stderr, "unknown step %s\n", step);
            return 2;
        }
    }
    return 0;
}
