/* SPDX-License-Identifier: MIT */
/* The soak: for the seconds given, threads evaluate, arm, disarm and report
 * on three modules while the console serves commands on its socket to
 * clients of this process and through murn_ctl_exec, and the log is opened
 * and closed under them. Then it checks what must hold whatever interleaving
 * happened, prints one line per check and the operations done.
 *
 *   soak_client run SECONDS
 *
 * Modules soak_a and soak_b are only ever armed with repeat counts 1 to 5,
 * so their handlers may run at most as often as those armings granted;
 * soak_c is armed with the extremes (0, -1, INT32_MIN, INT32_MAX). Callbacks
 * never read the blob they are handed: a concurrent disarm may release it. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "client.h"
#include "mtrack.h"
#include "murn_ctl.h"

/* The soak_a, soak_b and soak_c order is used as the module index 0, 1, 2 everywhere below;
   module_names, module_roots, the action tables and the counters must keep it. */
FIP_MODULE(soak_a);
FIP_DECLARE(soak_a, p2, "soak a 2");
FIP_DECLARE(soak_a, p3, "soak a 3");
FIP_DECLARE_ACTION(soak_a, p4, 2, "soak a 4, bound to action 2");
FIP_DECLARE(soak_a, p5, "soak a 5");
FIP_MODULE(soak_b);
FIP_DECLARE(soak_b, p2, "soak b 2");
FIP_DECLARE(soak_b, p3, "soak b 3");
FIP_MODULE(soak_c);
FIP_DECLARE(soak_c, p2, "soak c 2");
FIP_DECLARE(soak_c, p3, "soak c 3");

#define MODULES 3
/* Counters are indexed directly by FIP id, so each row has MAX_FIPS + 1 slots and slot 0 stays
   unused. run checks that every module fits before any thread starts. */
#define MAX_FIPS 8
#define MAX_REPEAT 5

static const char *const module_names[MODULES] = {"soak_a", "soak_b", "soak_c"};
static fip_root_t *const module_roots[MODULES] = {&fip_root_soak_a, &fip_root_soak_b, &fip_root_soak_c};

/* An upper bound, not an exact count: a re-arming drops what was left of the previous count, and a
   granted console command may never be run. Module 2 is never counted here. */
static atomic_long granted[MODULES][MAX_FIPS + 1]; /* firings the armings allowed */
static atomic_long runs[MODULES][MAX_FIPS + 1];    /* handler runs */
/* Set once by run; each worker polls it at the top of its loop, so a worker finishes the round it
   is in before it ends. */
static atomic_int stop;
static atomic_uint rejections;

/* These values index both ops and op_names, so a new kind needs its name at the same position,
   before op_kinds, which sizes the two arrays. */
enum { op_check, op_arm, op_disarm, op_report, op_list, op_console_socket, op_console_exec, op_log, op_kinds };
static const char *const op_names[op_kinds] = {"evaluations", "armings",       "disarmings",   "reports",
                                               "lists",       "socket commands", "exec commands", "log reopens"};
static atomic_long ops[op_kinds];
static atomic_long anomalies;
/* As large as sun_path on Linux. Written once before the threads start and only read afterwards,
   so it needs no lock. */
static char socket_path[108];

/* Records the problem and returns, leaving the caller to carry on or break. A nonzero count also
   makes run end the soak before its time is up. */
static void anomaly(const char *what) {
    fprintf(stderr, "anomaly: %s\n", what);
    atomic_fetch_add(&anomalies, 1);
}

/* Returns 1 to reject. Only multiples of 13 reach the shared counter, and every second one of
   those is rejected: a1 = 26 may be rejected and the next multiple accepted, while a1 = 27 leaves
   the counter alone. */
static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a2, (void)a3, (void)a4, (void)data;
    /* a rejection now and then; rejected occasions take no firing */
    return a1 % 13 == 0 && atomic_fetch_add(&rejections, 1) % 2 == 0 ? 1 : 0;
}

static int32_t count_run(int module, int32_t id) {
    /* The id indexes runs, so it is checked first; a bad id becomes an anomaly instead of a write
       outside the table. */
    if (id < 1 || id > MAX_FIPS) {
        anomaly("a handler ran for an id out of range");
        return 0;
    }
    atomic_fetch_add(&runs[module][id], 1);
    return 1;
}

/* A handler is told the id but not the module, so each module gets a function of its own with the
   module index built in. */
#define HANDLER(m)                                                                                   \
    static int32_t handler_##m(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, \
                               void *data) {                                                      \
        (void)a1, (void)a2, (void)a3, (void)a4, (void)data;                                       \
        return count_run(m, id);                                                                  \
    }
HANDLER(0)
HANDLER(1)
HANDLER(2)

static fip_action_t actions_a[] = {{1, "one", handler_0}, {2, "two", handler_0}, {3, "none", NULL}};
/* The handlers in a table must carry that module's index, or runs would be counted in a different
   row from the one grant adds to. */
static fip_action_t actions_b[] = {{1, "one", handler_1}, {2, "two", handler_1}};
static fip_action_t actions_c[] = {{1, "one", handler_2}, {2, "two", handler_2}};

/* A linear congruential generator whose state belongs to one thread, so it needs no lock; unsigned
   overflow wraps by definition. */
static unsigned next_random(unsigned *state) {
    *state = *state * 1103515245u + 12345u;
    /* The low bits of such a generator repeat after very few steps, and callers take small
       remainders such as % 4, so the lowest 8 bits are dropped. */
    return *state >> 8;
}

static int fips_of(int module) {
    return (int)module_roots[module]->num_fips;
}

/* A repeat count for an arming of the module, granted before it is made. */
static int32_t grant(int module, int32_t id, unsigned *seed) {
    static const int32_t extremes[] = {0, -1, INT32_MIN, INT32_MAX, 1, 3};
    /* Extremes are not added to granted: 0 sets no limit and negative counts wrap, so there is no
       useful bound to compare the runs with. */
    if (module == 2) {
        return extremes[next_random(seed) % (sizeof extremes / sizeof extremes[0])];
    }
    {
        /* Gives 1 to 5: a random value of 7 leaves remainder 2 and so a repeat count of 3. */
        const int32_t repeat = 1 + (int32_t)(next_random(seed) % MAX_REPEAT);
        atomic_fetch_add(&granted[module][id], repeat);
        return repeat;
    }
}

static void *evaluator(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    while (!atomic_load(&stop)) {
        const int module = (int)(next_random(&seed) % MODULES);
        /* Ranges over 0 to N, one value more than the valid ids, so that id 0, which belongs to no
           FIP, is evaluated as well. */
        const int32_t id = (int32_t)(next_random(&seed) % (unsigned)(fips_of(module) + 1));
        const uintptr_t a1 = next_random(&seed);
        int32_t r;
        /* Half the rounds go through the FIP_CHECK macro at fixed points, two checks each; the
           other half look the module up by name with a random id. */
        switch (next_random(&seed) % 4) {
        case 0:
            r = FIP_CHECK(soak_a, p2, a1, 2, 3, 4) + FIP_CHECK(soak_a, p4, a1, 2, 3, 4);
            break;
        case 1:
            r = FIP_CHECK(soak_b, p3, a1, 2, 3, 4) + FIP_CHECK(soak_c, p2, a1, 2, 3, 4);
            break;
        default:
            r = fip_check_and_process_impl(module_names[module], id, a1, 2, 3, 4);
            break;
        }
        /* Each check yields 0 or 1, so a pair of them sums to at most 2; the single check by name
           is held to the same, wider range. */
        if (r < 0 || r > 2) {
            anomaly("an injection point's check out of range");
        }
        atomic_fetch_add(&ops[op_check], 1);
    }
    return NULL;
}

static void *armer(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    while (!atomic_load(&stop)) {
        const int module = (int)(next_random(&seed) % MODULES);
        const int32_t id = 1 + (int32_t)(next_random(&seed) % (unsigned)fips_of(module));
        /* One round in four disarms and the rest arm, so records are often re-armed while they
           still hold a blob. */
        if (next_random(&seed) % 4 == 0) {
            fip_disable(module_names[module], id);
            atomic_fetch_add(&ops[op_disarm], 1);
        } else {
            /* Ownership passes to the record with fip_enable, so the blob is never freed here.
               That relies on the id being valid, as 1 to N is: for an id out of range the blob
               would stay with the caller and show up as a leak in check_blobs. */
            void *blob = next_random(&seed) % 3 == 0 ? NULL : mtrack_alloc(16);
            const int32_t repeat = grant(module, id, &seed);
            fip_enable(module_names[module], id, repeat, 1 + (int32_t)(next_random(&seed) % 2), blob);
            atomic_fetch_add(&ops[op_arm], 1);
        }
    }
    return NULL;
}

/* A handed-over text holds its NUL within the capacity. */
static void check_text(const char *buffer, size_t capacity) {
    if (buffer == NULL || memchr(buffer, '\0', capacity) == NULL) {
        anomaly("a report buffer without its text");
    }
}

static void *reporter(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    while (!atomic_load(&stop)) {
        const int module = (int)(next_random(&seed) % MODULES);
        /* Reset every round, because the user-input handler case writes no buffer and the free at
           the end must then get a null pointer. */
        char *buffer = NULL;
        int32_t capacity;
        switch (next_random(&seed) % 4) {
        case 0:
            fip_show_modules(&buffer);
            /* The call's result is not used, so the capacity is worked out here: 3 * 164 + 108 =
               600 bytes for the three modules. */
            check_text(buffer, MODULES * 164 + 108);
            atomic_fetch_add(&ops[op_list], 1);
            break;
        case 1:
            capacity = fip_show_xml(0, module_names[module], &buffer);
            /* The XML entry is expected to hand over a real buffer with a positive capacity whose
               text is empty. */
            if (capacity <= 0 || buffer == NULL || buffer[0] != '\0') {
                anomaly("an XML entry not handed over empty");
            }
            atomic_fetch_add(&ops[op_report], 1);
            break;
        case 2:
            /* run passes no user-input handler to fip_module_init, so anything but null means that
               the record was disturbed. */
            if (fip_get_usr_input_handler(module_names[module]) != NULL) {
                anomaly("a module grew a user-input handler");
            }
            atomic_fetch_add(&ops[op_report], 1);
            break;
        default:
            capacity = fip_show(module_names[module], &buffer);
            if (capacity <= 0) {
                anomaly("a module report not handed over");
            } else {
                check_text(buffer, (size_t)capacity);
            }
            atomic_fetch_add(&ops[op_report], 1);
            break;
        }
        free(buffer);
    }
    return NULL;
}

/* One console command in the soak's vocabulary, the grant made first. */
static void console_command(char *line, size_t size, unsigned *seed) {
    const int module = (int)(next_random(seed) % MODULES);
    const int32_t id = 1 + (int32_t)(next_random(seed) % (unsigned)fips_of(module));
    /* Cases 4 and 5 both fall to the default, so a third of the commands are valid armings. */
    switch (next_random(seed) % 6) {
    case 0:
        snprintf(line, size, "disable %s %d", module_names[module], (int)id);
        break;
    case 1:
        snprintf(line, size, "show %s", module_names[module]);
        break;
    case 2:
        snprintf(line, size, "modules");
        break;
    case 3:
        /* No module has an action 9, so this arming cannot take effect and no grant is made for
           it. */
        snprintf(line, size, "enable %s %d action=9", module_names[module], (int)id); /* refused */
        break;
    default:
        /* The action is 2 for FIP 4 of soak_a, which is declared bound to that action, and 1 for
           all others. */
        snprintf(line, size, "enable %s %d repeat=%d action=%d data=soak %u", module_names[module], (int)id,
                 (int)grant(module, id, seed), module == 0 && id == 4 ? 2 : 1, next_random(seed));
        break;
    }
}

/* Loops because a stream socket may deliver a reply in pieces. Returns 0 on end of stream, on an
   error and when the receive timeout of connect_console runs out. */
static int read_exact(int fd, char *buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, buffer + got, size - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        got += (size_t)n;
    }
    return 1;
}

/* One framed reply; its status, or -1 when the connection failed. */
static int receive_reply(int fd) {
    char header[32], *text;
    size_t n = 0, length;
    int status;
    /* Reads one byte at a time so that nothing of the text after the line break is consumed, and
       stops at 31 bytes to leave room for the NUL. */
    while (n + 1 < sizeof header && read_exact(fd, &header[n], 1) && header[n] != '\n') {
        ++n;
    }
    header[n] = '\0';
    /* A header such as "0 12" announces status 0 and 12 bytes of text. Lengths above 16 MiB are
       turned down before anything is allocated. */
    if (sscanf(header, "%d %zu", &status, &length) != 2 || length > (16u << 20)) {
        return -1;
    }
    text = malloc(length + 1);
    if (text == NULL || !read_exact(fd, text, length)) {
        free(text);
        return -1;
    }
    text[length] = '\0';
    if (length > 0 && text[length - 1] != '\n') {
        anomaly("a socket reply that does not end its line");
    }
    free(text);
    return status;
}

static int connect_console(void) {
    struct sockaddr_un address;
    struct timeval timeout = {30, 0};
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    /* With this limit a server that stops answering shows up as a failed read, and so as an
       anomaly, instead of blocking the thread and the join in run for good. */
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

/* A socket client: connects, sends a few commands and reads their replies,
 * and now and then hangs up in the middle of a line or of a reply. */
static void *socket_client(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    while (!atomic_load(&stop)) {
        const int fd = connect_console();
        int i, commands;
        if (fd < 0) {
            anomaly("the console socket refused a connection");
            break;
        }
        /* The console speaks first. The greeting has to be read before any command's reply, or
           every later reply would be matched with the command after its own. */
        if (receive_reply(fd) != MURN_CTL_OK) {
            anomaly("no greeting from the console");
        }
        commands = 1 + (int)(next_random(&seed) % 8);
        for (i = 0; i < commands && !atomic_load(&stop); ++i) {
            char line[200];
            int status;
            const unsigned how = next_random(&seed) % 16;
            /* One byte is held back for the line break appended below. */
            console_command(line, sizeof line - 1, &seed);
            if (how == 0) {
                /* hangs up mid-line: the command never runs */
                send(fd, line, strlen(line) / 2, MSG_NOSIGNAL);
                break;
            }
            strcat(line, "\n");
            /* MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE would end
               the whole process. A partial send counts as a failure too. */
            if (send(fd, line, strlen(line), MSG_NOSIGNAL) != (ssize_t)strlen(line)) {
                anomaly("the console socket stopped taking a line");
                break;
            }
            atomic_fetch_add(&ops[op_console_socket], 1);
            if (how == 1) {
                break; /* hangs up with its reply unread */
            }
            status = receive_reply(fd);
            /* An error status is normal here, since the vocabulary includes a command that is
               refused. */
            if (status != MURN_CTL_OK && status != MURN_CTL_ERROR) {
                anomaly("a socket reply with an unexpected status");
                break;
            }
        }
        close(fd);
    }
    return NULL;
}

static void *exec_client(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    while (!atomic_load(&stop)) {
        char line[200], *reply = NULL;
        int status;
        console_command(line, sizeof line, &seed);
        status = murn_ctl_exec(line, &reply);
        /* A refused command must still hand over a reply text, which the caller then frees. */
        if ((status != MURN_CTL_OK && status != MURN_CTL_ERROR) || reply == NULL) {
            anomaly("murn_ctl_exec without a reply");
        }
        free(reply);
        atomic_fetch_add(&ops[op_console_exec], 1);
    }
    return NULL;
}

/* Opens the log afresh (which also keeps it small) and closes it again. */
static void *log_toggler(void *arg) {
    /* 20 ms in nanoseconds. With a pause after opening and another after closing, the log changes
       state at most about 50 times a second. */
    const struct timespec pause = {0, 20 * 1000 * 1000};
    (void)arg;
    while (!atomic_load(&stop)) {
        fip_open_debug_log_file();
        nanosleep(&pause, NULL);
        libmurn_terminate();
        nanosleep(&pause, NULL);
        atomic_fetch_add(&ops[op_log], 1);
    }
    return NULL;
}

/* Every blob is either released or held by exactly one record, and live.
 * A blob let go of while an evaluation of another thread held it waits for
 * the next change of arming after that evaluation: a disarming here. */
static void check_blobs(void) {
    size_t held = 0;
    int m;
    const fip_entry_t *e;
    /* Has to come before the walk below, as it may itself release blobs that the walk would
       otherwise have counted as held. */
    fip_disable("soak_c", fip_entry_soak_c_p2.id);
    for (m = 0; m < MODULES; ++m) {
        for (e = module_roots[m]->fip_start; e < module_roots[m]->fip_end; ++e) {
            if (e->user_data != NULL) {
                ++held;
                if (!mtrack_is_live(e->user_data)) {
                    anomaly("a record holds a released blob");
                }
            }
        }
    }
    /* With 1000 blobs allocated and 997 released, exactly 3 must be found in the records, and the
       tracker's own live count must be 3 as well. */
    printf("blobs: allocated = released + held: %s\n",
           mtrack_total_allocs() == mtrack_total_frees() + held && mtrack_live_blocks() == held ? "yes" : "no");
    printf("blobs released twice: %d\n", (int)mtrack_bad_frees());
}

/* The records' arming state is one that the operations can leave. */
static void check_records(void) {
    /* The flags are narrowed with &= and no early exit, so every record is examined and each
       property gets one line whatever the others say. */
    int m, consistent = 1, within = 1, numbered = 1;
    for (m = 0; m < MODULES; ++m) {
        int32_t i;
        for (i = 0; i < module_roots[m]->num_fips; ++i) {
            const fip_entry_t *e = &module_roots[m]->fip_start[i];
            numbered &= e->id == i + 1;
            consistent &= e->enabled == 0 || e->enabled == 1;
            /* soak_c is left out because its extreme counts, and their wrapping countdown, allow
               any repeat_count. */
            if (m < 2) {
                /* armed with 1..5 and counted down to 0, where it disarms */
                consistent &= e->repeat_count >= 0 && e->repeat_count <= MAX_REPEAT;
                consistent &= e->enabled == 0 || e->repeat_count >= 1;
                within &= atomic_load(&runs[m][i + 1]) <= atomic_load(&granted[m][i + 1]);
            }
        }
    }
    printf("ids still 1..N: %s\n", numbered ? "yes" : "no");
    printf("repeat counts consistent: %s\n", consistent ? "yes" : "no");
    printf("firings within the repeat counts granted: %s\n", within ? "yes" : "no");
}

/* After the soak every FIP still fires exactly as armed. */
static void check_exact_firing(void) {
    int m, exact = 1;
    for (m = 0; m < MODULES; ++m) {
        int32_t id;
        for (id = 1; id <= module_roots[m]->num_fips; ++id) {
            const fip_entry_t *e = &module_roots[m]->fip_start[id - 1];
            /* The counters still hold the soak's totals, so only the difference from this value
               belongs to the test. */
            const long before = atomic_load(&runs[m][id]);
            int k, fired = 0;
            /* Three firings granted and five evaluations made: the results should be 1, 1, 1, 0,
               0. The first argument is 1, not a multiple of 13, so the comparator rejects none of
               them. */
            fip_enable(module_names[m], id, 3, 1, mtrack_alloc(4));
            for (k = 0; k < 5; ++k) {
                fired += fip_check_and_process_impl(module_names[m], id, 1, 2, 3, 4);
            }
            /* Running out of firings disarms the record but leaves its blob in place; the
               fip_disable that follows is what lets go of it, before the live count is printed. */
            exact &= fired == 3 && atomic_load(&runs[m][id]) - before == 3 && e->enabled == 0 &&
                     e->repeat_count == 0 && e->user_data != NULL;
            fip_disable(module_names[m], id);
        }
    }
    printf("armed for 3, fires exactly 3 times: %s\n", exact ? "yes" : "no");
    printf("after disarming all: live=%d bad=%d\n", (int)mtrack_live_blocks(), (int)mtrack_bad_frees());
}

static void run(int argc, char **argv) {
    enum { evaluators = 4, armers = 2, reporters = 2, sockets = 3, execs = 1 };
    /* The extra slot is for log_toggler, which makes 13 threads in all. */
    pthread_t threads[evaluators + armers + reporters + sockets + execs + 1];
    char dir[] = "/tmp/murn-soak-XXXXXX";
    const struct timespec tick = {0, 100 * 1000 * 1000};
    struct timespec start, now;
    size_t n = 0, i;
    double seconds;
    long total = 0;
    CLIENT_CHECK(argc == 1);
    seconds = atof(argv[0]);
    /* The second argument is the number of entries in the action table and has to match it: 3 for
       soak_a, 2 for the others. */
    CLIENT_CHECK(fip_module_init("soak_a", 3, NULL, comparator, actions_a) == 0);
    CLIENT_CHECK(fip_module_init("soak_b", 2, NULL, comparator, actions_b) == 0);
    CLIENT_CHECK(fip_module_init("soak_c", 2, NULL, NULL, actions_c) == 0);
    CLIENT_CHECK(fips_of(0) <= MAX_FIPS && fips_of(1) <= MAX_FIPS && fips_of(2) <= MAX_FIPS);
    CLIENT_CHECK(mkdtemp(dir) != NULL);
    snprintf(socket_path, sizeof socket_path, "%s/ctl.sock", dir);
    /* Served before the clients start, because socket_client takes a refused connection for an
       anomaly. */
    CLIENT_CHECK(murn_ctl_serve(socket_path) == 0);

    /* The seeds differ for every thread of every kind (11 to 14, 23, 24 and so on), so no two of
       them walk the same random sequence. */
    for (i = 0; i < evaluators; ++i) pthread_create(&threads[n++], NULL, evaluator, (void *)(uintptr_t)(11 + i));
    for (i = 0; i < armers; ++i) pthread_create(&threads[n++], NULL, armer, (void *)(uintptr_t)(23 + i));
    for (i = 0; i < reporters; ++i) pthread_create(&threads[n++], NULL, reporter, (void *)(uintptr_t)(37 + i));
    for (i = 0; i < sockets; ++i) pthread_create(&threads[n++], NULL, socket_client, (void *)(uintptr_t)(41 + i));
    for (i = 0; i < execs; ++i) pthread_create(&threads[n++], NULL, exec_client, (void *)(uintptr_t)(53 + i));
    pthread_create(&threads[n++], NULL, log_toggler, NULL);

    clock_gettime(CLOCK_MONOTONIC, &start);
    /* Wakes every 100 ms to look at the monotonic clock, which wall-clock changes do not affect,
       and at the anomaly count. */
    do {
        nanosleep(&tick, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9 < seconds &&
             atomic_load(&anomalies) == 0);
    /* The order matters: the clients need the console until they have ended, and the checks read
       plain record fields without a lock, so every thread is joined and the console stopped before
       them. */
    atomic_store(&stop, 1);
    for (i = 0; i < n; ++i) {
        pthread_join(threads[i], NULL);
    }
    murn_ctl_stop();
    rmdir(dir);

    check_blobs();
    check_records();
    check_exact_firing();
    printf("anomalies: %ld\n", atomic_load(&anomalies));
    /* Totals vary from run to run and go to stderr, while stdout keeps to the check results. A
       kind that never ran does print a line there, since a soak without it proves nothing about
       it. */
    for (i = 0; i < op_kinds; ++i) {
        total += atomic_load(&ops[i]);
        fprintf(stderr, "%s: %ld\n", op_names[i], atomic_load(&ops[i]));
        if (atomic_load(&ops[i]) == 0) {
            printf("no %s at all\n", op_names[i]);
        }
    }
    fprintf(stderr, "operations: %ld in %.1f s\n", total, seconds);
}

static const client_scenario_t scenarios[] = {
    {"run", run},
};

CLIENT_MAIN(scenarios)
