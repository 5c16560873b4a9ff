/* SPDX-License-Identifier: MIT */
/* A client of the console's built-ins as real clients use them: module cb is
 * initialised through murn_ctl_module_init, module plain through
 * fip_module_init, and everything is armed and read through console
 * commands (murn_ctl_exec, or the control socket). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "client.h"
#include "murn_ctl.h"
#include "own_frame.h"

FIP_MODULE(cb);
FIP_DECLARE(cb, point, "a free point");                          /* id 2 */
FIP_DECLARE(cb, other, "another free point");                    /* id 3 */
FIP_DECLARE_ACTION(cb, fixed, 1, "a point bound to action 1");   /* id 4 */
FIP_MODULE(plain);
FIP_DECLARE(plain, point, "a point of a module of fip_module_init");

/* The client's comparator rejects the occasions whose first argument is a
 * multiple of `reject` (0: none); `chatty` prints its calls and the
 * handlers'. */
static uintptr_t reject;
static int chatty;

static const char *text_of(void *data) {
    return data != NULL ? (const char *)data : "(none)";
}

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)a2, (void)a3, (void)a4;
    if (chatty) {
        printf("  comparator: %s FIP %d arg1 %lu data=%s\n", module, (int)id, (unsigned long)a1, text_of(data));
    }
    return reject != 0 && a1 % reject == 0 ? 1 : 0;
}

static int32_t handler_one(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a2, (void)a3, (void)a4;
    if (chatty) {
        printf("  handler one: FIP %d arg1 %lu data=%s\n", (int)id, (unsigned long)a1, text_of(data));
    }
    return 1;
}

static int32_t handler_log(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    printf("  the client's own row \"log\" on FIP %d\n", (int)id);
    return 1;
}

static fip_action_t actions[] = {
    {1, "one", handler_one},
    {3, "log", handler_log},
};

static void init_modules(void) {
    CLIENT_CHECK(murn_ctl_module_init("cb", 2, NULL, comparator, actions) == 0);
    CLIENT_CHECK(fip_module_init("plain", 2, NULL, comparator, actions) == 0);
}

static long elapsed_ms(const struct timespec *since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)(now.tv_sec - since->tv_sec) * 1000 + (now.tv_nsec - since->tv_nsec) / 1000000;
}

/* Occasion i of "!fires" carries the arguments (i, i % 3, 0, 0). */
OWN_FRAME static void fires(int n, int id) {
    int i, count = 0;
    printf("fired:");
    for (i = 0; i < n; ++i) {
        if (fip_check_and_process_impl("cb", id, (uintptr_t)i, (uintptr_t)(i % 3), 0, 0) == 1) {
            printf(" %d", i);
            count++;
        }
    }
    printf("\ncount=%d\n", count);
}

enum { MAX_THREADS = 8 };
struct occasion {
    pthread_t thread;
    int id;
    int result;
};
static struct occasion spawned[MAX_THREADS];
static int spawned_count;

static void *fire_once(void *arg) {
    struct occasion *o = arg;
    o->result = (int)fip_check_and_process_impl("cb", o->id, (uintptr_t)(o - spawned), 0, 0, 0);
    return NULL;
}

static void join_all(void) {
    int i, zeros = 0;
    for (i = 0; i < spawned_count; ++i) {
        CLIENT_CHECK(pthread_join(spawned[i].thread, NULL) == 0);
        zeros += spawned[i].result == 0;
    }
    printf("joined %d threads, %d returned 0\n", spawned_count, zeros);
    spawned_count = 0;
}

/* The client's own steps, between console commands:
 *   !fire ID A1 A2     one occasion; its result and errno
 *   !fires N ID        N occasions; those that fired
 *   !timed ID MS       one occasion; whether it took MS or more
 *   !spawn ID K        K threads, one occasion each
 *   !join              joins them; how many returned 0
 *   !reject K, !chatty the client's comparator */
OWN_FRAME static int client_step(const char *step) {
    int id = 0, n = 0, a1 = 0, a2 = 0;
    if (sscanf(step, "!fire %d %d %d", &id, &a1, &a2) == 3) {
        int32_t result;
        errno = 0;
        result = fip_check_and_process_impl("cb", id, (uintptr_t)a1, (uintptr_t)a2, 0, 0);
        printf("result=%d errno=%d\n", (int)result, errno);
    } else if (sscanf(step, "!fires %d %d", &n, &id) == 2) {
        fires(n, id);
    } else if (sscanf(step, "!timed %d %d", &id, &n) == 2) {
        struct timespec start;
        int32_t result;
        clock_gettime(CLOCK_MONOTONIC, &start);
        result = fip_check_and_process_impl("cb", id, 0, 0, 0, 0);
        printf("result=%d took %d ms or more: %s\n", (int)result, n, elapsed_ms(&start) >= n ? "yes" : "no");
    } else if (sscanf(step, "!spawn %d %d", &id, &n) == 2) {
        while (n-- > 0 && spawned_count < MAX_THREADS) {
            struct occasion *o = &spawned[spawned_count++];
            o->id = id;
            CLIENT_CHECK(pthread_create(&o->thread, NULL, fire_once, o) == 0);
        }
    } else if (strcmp(step, "!join") == 0) {
        join_all();
    } else if (sscanf(step, "!reject %d", &n) == 1) {
        reject = (uintptr_t)n;
    } else if (strcmp(step, "!chatty") == 0) {
        chatty = 1;
    } else {
        return 0;
    }
    return 1;
}

static void print_records(void) {
    const fip_entry_t *e;
    for (e = fip_root_cb.fip_start; e < fip_root_cb.fip_end; ++e) {
        printf("cb %d: enabled=%d action=%d repeat=%d data=%s\n", (int)e->id, (int)e->enabled, (int)e->action_id,
               (int)e->repeat_count, text_of(e->user_data));
    }
}

/* Until `stats cb` says that K threads are paused at FIP ID, armed: its line
 * "FIP ID NAME armed hits=... paused=K". */
static void until_paused(int id, int k) {
    const struct timespec nap = {0, 1000 * 1000};
    char line[64];
    int tries;
    snprintf(line, sizeof line, "FIP %d ", id);
    for (tries = 0; tries < 20000; ++tries) {
        char *reply = NULL, *at, *end, *armed;
        int paused = -1;
        CLIENT_CHECK(murn_ctl_exec("stats cb", &reply) == MURN_CTL_OK);
        at = strstr(reply, line);
        end = at != NULL ? strchr(at, '\n') : NULL;
        armed = at != NULL ? strstr(at, " armed hits=") : NULL;
        if (armed != NULL && end != NULL && armed < end) {
            at = strstr(armed, "paused=");
            paused = at != NULL ? atoi(at + 7) : -1;
        }
        free(reply);
        if (paused == k) {
            return;
        }
        nanosleep(&nap, NULL);
    }
    CLIENT_CHECK(!"threads paused");
}

/* A command with {pid} and {tid} replaced by the client's own. */
static void substitute(const char *in, char *out, size_t size) {
    size_t n = 0;
    while (*in != '\0' && n + 16 < size) {
        if (strncmp(in, "{pid}", 5) == 0 || strncmp(in, "{tid}", 5) == 0) {
            n += (size_t)snprintf(out + n, size - n, "%d", in[1] == 'p' ? (int)getpid() : (int)gettid());
            in += 5;
        } else {
            out[n++] = *in++;
        }
    }
    out[n] = '\0';
}

/* Each argument is a console command or one of the client's steps. */
static void exec_commands(int argc, char **argv) {
    int i;
    init_modules();
    for (i = 0; i < argc; ++i) {
        char *reply = NULL, line[8192];
        int status, id = 0, k = 0;
        if (sscanf(argv[i], "!until_paused %d %d", &id, &k) == 2) {
            until_paused(id, k);
            continue;
        }
        if (argv[i][0] == '!') {
            CLIENT_CHECK(client_step(argv[i]));
            continue;
        }
        substitute(argv[i], line, sizeof line);
        status = murn_ctl_exec(line, &reply);
        printf("> %s\n[%d]\n%s", argv[i], status, reply != NULL ? reply : "(null)\n");
        CLIENT_CHECK(reply != NULL);
        free(reply);
    }
    print_records();
}

/* Serves a control socket until SIGTERM while a thread reaches FIP 2 of cb
 * every 2 ms; FIP 3 is never reached. */
static volatile int ticking = 1;

static void *ticker(void *arg) {
    const struct timespec pause = {0, 2 * 1000 * 1000};
    (void)arg;
    while (__atomic_load_n(&ticking, __ATOMIC_RELAXED)) {
        fip_check_and_process_impl("cb", 2, 0, 0, 0, 0);
        nanosleep(&pause, NULL);
    }
    return NULL;
}

static void serve(int argc, char **argv) {
    sigset_t term;
    int sig = 0;
    pthread_t tick;
    struct timespec start;
    CLIENT_CHECK(argc == 1);
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, NULL);
    init_modules();
    CLIENT_CHECK(murn_ctl_serve(argv[0]) == 0);
    CLIENT_CHECK(pthread_create(&tick, NULL, ticker, NULL) == 0);
    printf("serving %s\n", argv[0]);
    sigwait(&term, &sig);
    clock_gettime(CLOCK_MONOTONIC, &start);
    murn_ctl_stop();
    printf("stopped within a second: %s\n", elapsed_ms(&start) < 1000 ? "yes" : "no");
    __atomic_store_n(&ticking, 0, __ATOMIC_RELAXED);
    pthread_join(tick, NULL);
}

static void *exec_wait(void *arg) {
    char *reply = NULL;
    (void)arg;
    printf("thread's wait: %d\n", murn_ctl_exec("wait cb 3 timeout=60000", &reply));
    free(reply);
    return NULL;
}

/* A connection of this process to its own socket, with a wait sent. */
static int connect_and_wait(const char *path) {
    struct sockaddr_un address;
    const char line[] = "wait cb 3 timeout=60000\n";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    CLIENT_CHECK(fd >= 0 && connect(fd, (struct sockaddr *)&address, sizeof address) == 0);
    CLIENT_CHECK(send(fd, line, sizeof line - 1, 0) == (ssize_t)(sizeof line - 1));
    return fd;
}

/* fork and murn_ctl_stop while waits are in flight, over the socket and
 * through murn_ctl_exec on another thread. */
static void fork_while_waiting(int argc, char **argv) {
    const struct timespec settle = {0, 100 * 1000 * 1000};
    struct timespec start;
    pthread_t waiter;
    pid_t child;
    int status = 0, fd;
    char byte, *reply = NULL;
    CLIENT_CHECK(argc == 1);
    init_modules();
    CLIENT_CHECK(murn_ctl_serve(argv[0]) == 0);
    fd = connect_and_wait(argv[0]);
    CLIENT_CHECK(pthread_create(&waiter, NULL, exec_wait, NULL) == 0);
    nanosleep(&settle, NULL);
    child = fork();
    if (child == 0) {
        char path[128];
        int ok = murn_ctl_exec("stats cb", &reply) == MURN_CTL_OK && strstr(reply, "FIP 3 other disarmed") != NULL;
        ok = ok && murn_ctl_socket_path(path, sizeof path) == ENOENT;
        murn_ctl_stop();
        _exit(ok ? 0 : 1);
    }
    CLIENT_CHECK(child > 0 && waitpid(child, &status, 0) == child);
    printf("child: %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "runs commands, serves nothing" : "failed");
    clock_gettime(CLOCK_MONOTONIC, &start);
    murn_ctl_stop();
    printf("stopped within a second: %s\n", elapsed_ms(&start) < 1000 ? "yes" : "no");
    /* the greeting, then the hang-up: the wait's reply goes nowhere */
    while (recv(fd, &byte, 1, 0) == 1) {
    }
    printf("connection closed\n");
    close(fd);
    /* the thread's wait, which serving never held, ends when FIP 3 fires */
    CLIENT_CHECK(murn_ctl_exec("enable cb 3 action=fail", &reply) == MURN_CTL_OK);
    free(reply);
    fip_check_and_process_impl("cb", 3, 0, 0, 0, 0);
    pthread_join(waiter, NULL);
}

static const client_scenario_t scenarios[] = {
    {"exec", exec_commands},
    {"serve", serve},
    {"fork_while_waiting", fork_while_waiting},
};

CLIENT_MAIN(scenarios)
