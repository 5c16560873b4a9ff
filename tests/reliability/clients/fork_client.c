/* SPDX-License-Identifier: MIT */
/* Children forked while the parent's threads arm, disarm, evaluate, report,
 * write and reopen the debug log and run console commands, so that any of
 * them may hold a lock of the library or the console at the fork. Each child
 * then uses all of it once (arms, evaluates, reports, logs to a log of its
 * own, runs console commands) and exits; a child that has not exited within
 * the time allowed counts as hung, is killed, and ends the run.
 *
 *   fork_client children N */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "client.h"
#include "mtrack.h"
#include "murn_ctl.h"

FIP_MODULE(forked);
FIP_DECLARE(forked, busy, "armed, disarmed and evaluated by the parent's threads");
FIP_DECLARE(forked, fresh, "armed and evaluated by each child");

#define CHILD_SECONDS 60

/* GCC 12's AddressSanitizer keeps its allocator out of fork: a child forked
 * while another thread is inside malloc or free waits for the sanitizer's
 * own lock forever. In that build the parent's threads allocate and release
 * only while no fork is under way (and arm without blobs); everything else
 * still runs across the forks. */
#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATIONS_AVOID_FORKS 1
#else
#define ALLOCATIONS_AVOID_FORKS 0
#endif
static pthread_mutex_t no_fork = PTHREAD_MUTEX_INITIALIZER;

static void allocating(int starts) {
    if (ALLOCATIONS_AVOID_FORKS) {
        if (starts) {
            pthread_mutex_lock(&no_fork);
        } else {
            pthread_mutex_unlock(&no_fork);
        }
    }
}

static atomic_int stop;
static atomic_long evaluated;

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}

/* Lingers a little, so that a fork often finds a handler running. */
static int32_t linger(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    sched_yield();
    return 1;
}

static fip_action_t actions[] = {{1, "linger", linger}};

static void *evaluator(void *arg) {
    (void)arg;
    while (!atomic_load(&stop)) {
        FIP_CHECK(forked, busy, 1, 2, 3, 4);
        FIP_CHECK(forked, fresh, 1, 2, 3, 4);
        atomic_fetch_add(&evaluated, 1);
    }
    return NULL;
}

static void *armer(void *arg) {
    unsigned i = 0;
    (void)arg;
    while (!atomic_load(&stop)) {
        fip_enable("forked", fip_entry_forked_busy.id, (int32_t)(i % 4), 1,
                   i % 2 && !ALLOCATIONS_AVOID_FORKS ? mtrack_alloc(8) : NULL);
        if (i % 3 == 0) {
            fip_disable("forked", fip_entry_forked_busy.id);
        }
        ++i;
    }
    return NULL;
}

static void *logger(void *arg) {
    unsigned i = 0;
    (void)arg;
    while (!atomic_load(&stop)) {
        if (++i % 256 == 0) {
            allocating(1);
            fip_open_debug_log_file(); /* keeps the parent's log small */
            allocating(0);
        }
        murn_util_log_debug("a line from the parent\n");
        fip_check_and_process_impl("no such module", 1, 0, 0, 0, 0);
    }
    return NULL;
}

static void *console(void *arg) {
    char path[128];
    (void)arg;
    while (!atomic_load(&stop)) {
        char *reply = NULL;
        allocating(1);
        murn_ctl_exec("enable forked 2 repeat=2 data=parent", &reply);
        free(reply);
        reply = NULL;
        murn_ctl_exec("show forked", &reply);
        free(reply);
        allocating(0);
        murn_ctl_socket_path(path, sizeof path);
    }
    return NULL;
}

static void *reporter(void *arg) {
    (void)arg;
    while (!atomic_load(&stop)) {
        char *text = NULL;
        allocating(1);
        fip_show("forked", &text);
        free(text);
        allocating(0);
    }
    return NULL;
}

/* What a child does; its exit status is 0 when everything answered as in a
 * process of its own. */
static int child(void) {
    char *text = NULL, *reply = NULL, path[64], socket[128];
    int failed = 0;
    fip_enable("forked", fip_entry_forked_fresh.id, 1, 1, mtrack_alloc(8));
    failed |= FIP_CHECK(forked, fresh, 1, 2, 3, 4) != 1;
    failed |= FIP_CHECK(forked, fresh, 1, 2, 3, 4) != 0;
    failed |= fip_show("forked", &text) <= 0 || text == NULL;
    free(text);
    failed |= murn_ctl_exec("enable forked 3 repeat=1 data=child", &reply) != MURN_CTL_OK;
    free(reply);
    reply = NULL;
    failed |= FIP_CHECK(forked, fresh, 1, 2, 3, 4) != 1;
    failed |= murn_ctl_exec("disable forked 3", &reply) != MURN_CTL_OK;
    free(reply);
    failed |= murn_ctl_socket_path(socket, sizeof socket) != ENOENT;
    failed |= fip_open_debug_log_file() != 0;
    murn_util_log_debug("a line from the child\n");
    libmurn_terminate();
    snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
    unlink(path);
    return failed ? 2 : 0;
}

/* The child's wait status, or -1 when it did not exit in time (killed). */
static int reap(pid_t pid) {
    const struct timespec pause = {0, 1000 * 1000};
    int status = 0;
    long waited;
    for (waited = 0; waited < CHILD_SECONDS * 1000L; ++waited) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return status;
        }
        if (r < 0 && errno != EINTR) {
            return -2;
        }
        nanosleep(&pause, NULL);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

static void children(int argc, char **argv) {
    pthread_t threads[6];
    void *(*const bodies[])(void *) = {evaluator, evaluator, armer, logger, console, reporter};
    char dir[] = "/tmp/murn-fork-XXXXXX", socket[128];
    int n, i, forked = 0, hung = 0, failed = 0;
    size_t t;
    CLIENT_CHECK(argc == 1);
    n = atoi(argv[0]);
    CLIENT_CHECK(n >= 1);
    CLIENT_CHECK(fip_module_init("forked", 1, NULL, comparator, actions) == 0);
    CLIENT_CHECK(mkdtemp(dir) != NULL);
    snprintf(socket, sizeof socket, "%s/ctl.sock", dir);
    CLIENT_CHECK(murn_ctl_serve(socket) == 0);
    for (t = 0; t < sizeof threads / sizeof threads[0]; ++t) {
        pthread_create(&threads[t], NULL, bodies[t], NULL);
    }
    while (atomic_load(&evaluated) < 100) {
        sched_yield();
    }
    for (i = 0; i < n && hung == 0; ++i) {
        int status;
        pid_t pid;
        allocating(1);
        pid = fork();
        CLIENT_CHECK(pid >= 0);
        if (pid == 0) {
            allocating(0);
            if (child() != 0) {
                _exit(2);
            }
            /* Ends by exec: the blocks the parent's threads had in hand at the
             * fork are the child's too, and a leak checker at its exit would
             * count them lost. */
            execl("/bin/true", "true", (char *)NULL);
            _exit(0);
        }
        allocating(0);
        ++forked;
        status = reap(pid);
        if (status == -1) {
            ++hung;
        } else if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    atomic_store(&stop, 1);
    for (t = 0; t < sizeof threads / sizeof threads[0]; ++t) {
        pthread_join(threads[t], NULL);
    }
    murn_ctl_stop();
    rmdir(dir);
    fip_disable("forked", fip_entry_forked_busy.id);
    fip_disable("forked", fip_entry_forked_fresh.id);
    printf("forked=%d hung=%d failed=%d\n", forked, hung, failed);
}

static const client_scenario_t scenarios[] = {
    {"children", children},
};

CLIENT_MAIN(scenarios)
