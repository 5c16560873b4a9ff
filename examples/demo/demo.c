/* SPDX-License-Identifier: MIT */
/*
 * murn demo: a small simulated service with fault injection points.
 *
 * Four temperature sensors are read once per tick (module "sensor") and each
 * reading is sent over an uplink (module "uplink") to a collector, which
 * checks it for plausibility and prints what it received. The operator arms
 * faults through the console: reads that fail (then retried) or get stuck,
 * values that drift by an amount given in the user data, readings dropped on
 * the way, sends that time out (then retried) and a link that goes down
 * (readings held back and delivered late). Comparators pick the occasions
 * from the injection point's arguments and the user data: "sensor=3" only
 * for sensor 3, "attempt=1" only for a first try. The modules are
 * initialised through murn_ctl_module_init, so the console's built-ins work
 * too: readings dropped with a seeded probability, and a read paused until
 * the operator releases it, which the operator waits for.
 *
 *   murn_demo                 scripted story, a few seconds, then a summary
 *   murn_demo --interactive   console prompt on the terminal while it runs
 *   murn_demo --serve         control socket for murnctl, until SIGINT/SIGTERM
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "murn.h"
#include "murn_ctl.h"

FIP_MODULE(sensor);
FIP_DECLARE(sensor, read_fails, "reading a sensor misbehaves");
FIP_DECLARE_ACTION(sensor, drift, 3, "calibration drifts the value");

FIP_MODULE(uplink);
FIP_DECLARE(uplink, send_fails, "sending a reading misbehaves");
FIP_DECLARE_ACTION(uplink, link_down, 3, "the link to the collector goes down");

#define SENSORS 4
#define READ_TRIES 2
#define SEND_TRIES 3
#define PLAUSIBLE_MIN 150 /* tenths of a degree */
#define PLAUSIBLE_MAX 250

enum { MOD_SENSOR, MOD_UPLINK, MODULES };
enum { MAX_FIP = 4, MAX_ACTION = 4 };
static const char *const module_names[MODULES] = {"sensor", "uplink"};
static const char *const action_names[MODULES][MAX_ACTION] = {
    {"", "read error", "stuck value", "offset value"},
    {"", "drop reading", "send timeout", "link down"},
};

/* What each fault did, by module, FIP id and action id. */
struct effects {
    int fired;
    int retried;     /* read or send tried again */
    int lost;        /* reading never produced or given up */
    int stale;       /* stuck value reported */
    int shifted;     /* value moved; flagged counts those the collector caught */
    int flagged;
    int dropped;     /* silently not delivered */
    int delayed;     /* held back by a link outage */
};
static struct effects stats[MODULES][MAX_FIP][MAX_ACTION];

/* The slot of the handler that ran last: the service adds the effects it sees. */
static struct effects *last_fired;

static void note_fired(int module, int32_t fip_id, int action) {
    if (fip_id > 0 && fip_id < MAX_FIP) {
        last_fired = &stats[module][fip_id][action];
        last_fired->fired++;
    }
}

/* ---- user data: "key=N key=N ..." as the operator typed it ---- */

static int data_value(const void *user_data, const char *key, long *value) {
    const char *text = user_data;
    size_t n = strlen(key);
    while (text != NULL && *text != '\0') {
        while (*text == ' ') {
            ++text;
        }
        if (strncmp(text, key, n) == 0 && text[n] == '=') {
            char *end;
            *value = strtol(text + n + 1, &end, 10);
            return end != text + n + 1;
        }
        text = strchr(text, ' ');
    }
    return 0;
}

/* ---- module sensor: arguments (sensor, struct reading *, tick, attempt) ---- */

struct reading {
    int sensor;
    int value;
    int previous;
    int failed;
};

static int32_t sensor_comparator(int32_t fip_id, const char *module, uintptr_t sensor, uintptr_t reading,
                                 uintptr_t tick, uintptr_t attempt, void *user_data) {
    long wanted;
    (void)fip_id, (void)module, (void)reading, (void)tick, (void)attempt;
    if (data_value(user_data, "sensor", &wanted) && (uintptr_t)wanted != sensor) {
        return 1;
    }
    return 0;
}

static int32_t sensor_read_error(int32_t fip_id, uintptr_t sensor, uintptr_t reading, uintptr_t tick,
                                 uintptr_t attempt, void *user_data) {
    (void)sensor, (void)tick, (void)attempt, (void)user_data;
    ((struct reading *)reading)->failed = 1;
    note_fired(MOD_SENSOR, fip_id, 1);
    return 1;
}

static int32_t sensor_stuck(int32_t fip_id, uintptr_t sensor, uintptr_t reading, uintptr_t tick, uintptr_t attempt,
                            void *user_data) {
    struct reading *r = (struct reading *)reading;
    (void)sensor, (void)tick, (void)attempt, (void)user_data;
    r->value = r->previous;
    note_fired(MOD_SENSOR, fip_id, 2);
    return 1;
}

static int32_t sensor_offset(int32_t fip_id, uintptr_t sensor, uintptr_t reading, uintptr_t tick, uintptr_t attempt,
                             void *user_data) {
    long by = 10;
    (void)sensor, (void)tick, (void)attempt;
    data_value(user_data, "by", &by);
    ((struct reading *)reading)->value += (int)by;
    note_fired(MOD_SENSOR, fip_id, 3);
    return 1;
}

static fip_action_t sensor_actions[] = {
    {1, "read error", sensor_read_error},
    {2, "stuck value", sensor_stuck},
    {3, "offset value", sensor_offset},
};

/* The sensor module's user-input handler: prints the last readings. */
static int last_values[SENSORS + 1];
static void sensor_status(void) {
    int s;
    printf("sensor status:");
    for (s = 1; s <= SENSORS; ++s) {
        printf(" %d=%d.%d", s, last_values[s] / 10, last_values[s] % 10);
    }
    printf("\n");
}

/* ---- module uplink: send (sensor, value, attempt, int *result),
 *      link check (tick, 0, 0, int *down) ---- */

enum { SENT, DROPPED, TIMED_OUT };

static int32_t uplink_comparator(int32_t fip_id, const char *module, uintptr_t sensor, uintptr_t value,
                                 uintptr_t attempt, uintptr_t result, void *user_data) {
    long wanted;
    (void)module, (void)value, (void)result;
    if (fip_id != fip_entry_uplink_send_fails.id) {
        return 0;
    }
    if (data_value(user_data, "sensor", &wanted) && (uintptr_t)wanted != sensor) {
        return 1;
    }
    if (data_value(user_data, "attempt", &wanted) && (uintptr_t)wanted != attempt) {
        return 1;
    }
    return 0;
}

static int32_t uplink_drop(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t result,
                           void *user_data) {
    (void)a1, (void)a2, (void)a3, (void)user_data;
    *(int *)result = DROPPED;
    note_fired(MOD_UPLINK, fip_id, 1);
    return 1;
}

static int32_t uplink_timeout(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t result,
                              void *user_data) {
    (void)a1, (void)a2, (void)a3, (void)user_data;
    *(int *)result = TIMED_OUT;
    note_fired(MOD_UPLINK, fip_id, 2);
    return 1;
}

static int32_t uplink_link_down(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t down,
                                void *user_data) {
    (void)a1, (void)a2, (void)a3, (void)user_data;
    *(int *)down = 1;
    note_fired(MOD_UPLINK, fip_id, 3);
    return 1;
}

static fip_action_t uplink_actions[] = {
    {1, "drop reading", uplink_drop},
    {2, "send timeout", uplink_timeout},
    {3, "link down", uplink_link_down},
};

/* ---- the service ---- */

struct collected {
    int got;
    int value;
    struct effects *shifted_by;
};

/* What the collector received this tick: fresh readings, and readings of an
 * earlier tick that a link outage held back. */
static struct collected fresh[SENSORS + 1], late[SENSORS + 1];
static int late_tick;

/* Readings waiting for the link, the tick they were read at and the outage. */
static struct collected held[SENSORS + 1];
static int held_tick;
static struct effects *held_by;

static int quiet_normal_ticks;

static int simulated_value(int sensor, int tick) {
    return 200 + 8 * sensor + (tick * 7 + sensor * 5) % 10;
}

/* One reading, retried once when the read fails; 0 when it is lost. */
static int read_sensor(int sensor, int tick, struct reading *r, struct effects **shift) {
    int attempt;
    *shift = NULL;
    for (attempt = 1; attempt <= READ_TRIES; ++attempt) {
        r->sensor = sensor;
        r->value = simulated_value(sensor, tick);
        r->previous = last_values[sensor];
        r->failed = 0;
        last_fired = NULL;
        if (FIP_CHECK(sensor, read_fails, sensor, r, tick, attempt) && last_fired != NULL) {
            if (r->failed) {
                printf("  sensor %d: read error%s\n", sensor, attempt < READ_TRIES ? ", retrying" : ", reading lost");
                if (attempt < READ_TRIES) {
                    last_fired->retried++;
                } else {
                    last_fired->lost++;
                }
            } else if (r->value == r->previous) {
                printf("  sensor %d: value stuck at %d.%d\n", sensor, r->value / 10, r->value % 10);
                last_fired->stale++;
            } else {
                last_fired->shifted++;
                *shift = last_fired;
            }
        }
        if (!r->failed) {
            break;
        }
    }
    if (r->failed) {
        return 0;
    }
    last_fired = NULL;
    if (FIP_CHECK(sensor, drift, sensor, r, tick, 0) && last_fired != NULL) {
        last_fired->shifted++;
        *shift = last_fired;
    }
    last_values[sensor] = r->value;
    return 1;
}

/* Sends one reading, retrying timeouts; 1 when the collector got it. */
static int send_reading(int sensor, const struct collected *reading, struct collected *into) {
    int attempt;
    for (attempt = 1; attempt <= SEND_TRIES; ++attempt) {
        int result = SENT;
        last_fired = NULL;
        FIP_CHECK(uplink, send_fails, sensor, reading->value, attempt, &result);
        if (result == SENT) {
            into[sensor] = *reading;
            into[sensor].got = 1;
            return 1;
        }
        if (last_fired == NULL) {
            return 0;
        }
        if (result == DROPPED) {
            last_fired->dropped++;
            return 0; /* the uplink believes it was sent */
        }
        if (attempt < SEND_TRIES) {
            printf("  uplink: sensor %d timed out on try %d, retrying\n", sensor, attempt);
            last_fired->retried++;
        } else {
            printf("  uplink: sensor %d timed out %d times, reading given up\n", sensor, SEND_TRIES);
            last_fired->lost++;
        }
    }
    return 0;
}

static int append_readings(char *line, size_t size, size_t n, struct collected *got, int mark_missing) {
    int s, anomalies = 0;
    for (s = 1; s <= SENSORS; ++s) {
        const struct collected *c = &got[s];
        if (!c->got) {
            if (mark_missing) {
                n += (size_t)snprintf(line + n, size - n, " %d=--", s);
                anomalies++;
            }
            continue;
        }
        n += (size_t)snprintf(line + n, size - n, " %d=%d.%d", s, c->value / 10, c->value % 10);
        if (c->value < PLAUSIBLE_MIN || c->value > PLAUSIBLE_MAX) {
            n += (size_t)snprintf(line + n, size - n, "(implausible)");
            if (c->shifted_by != NULL) {
                c->shifted_by->flagged++;
            }
            anomalies++;
        }
    }
    return anomalies;
}

static void print_collected(int tick, int down) {
    char line[512];
    int anomalies;
    size_t n = (size_t)snprintf(line, sizeof line, "tick %2d  collector:", tick);
    if (down) {
        printf("%s nothing, the link is down\n", line);
        return;
    }
    anomalies = append_readings(line, sizeof line, n, fresh, 1);
    if (late_tick != 0) {
        n = strlen(line);
        n += (size_t)snprintf(line + n, sizeof line - n, " + late from tick %d:", late_tick);
        append_readings(line, sizeof line, n, late, 0);
        anomalies++;
    }
    if (anomalies > 0 || !quiet_normal_ticks) {
        printf("%s\n", line);
    }
}

static void run_tick(int tick) {
    struct reading r;
    int s, down = 0;
    memset(fresh, 0, sizeof fresh);
    memset(late, 0, sizeof late);
    late_tick = 0;

    last_fired = NULL;
    FIP_CHECK(uplink, link_down, tick, 0, 0, &down);
    if (down) {
        if (held_tick == 0) {
            held_tick = tick;
            held_by = last_fired;
        }
        printf("  uplink: link down, holding this tick's readings\n");
    } else if (held_tick != 0) {
        late_tick = held_tick;
        for (s = 1; s <= SENSORS; ++s) {
            if (held[s].got && send_reading(s, &held[s], late) && held_by != NULL) {
                held_by->delayed++;
            }
        }
        memset(held, 0, sizeof held);
        held_tick = 0;
    }
    for (s = 1; s <= SENSORS; ++s) {
        struct collected reading;
        if (!read_sensor(s, tick, &r, &reading.shifted_by)) {
            continue;
        }
        reading.got = 1;
        reading.value = r.value;
        if (!down) {
            send_reading(s, &reading, fresh);
        } else if (held[s].got) {
            if (held_by != NULL) {
                held_by->lost++; /* an older held reading makes room */
            }
            held[s] = reading;
        } else {
            held[s] = reading;
        }
    }
    print_collected(tick, down);
}

/* ---- console, reports, log, summary ---- */

static void console(const char *command, const char *why) {
    char *reply = NULL;
    int status = murn_ctl_exec(command, &reply);
    printf("\n> %s%s%s\n", command, why != NULL ? "    # " : "", why != NULL ? why : "");
    if (reply != NULL) {
        fputs(reply, stdout);
    }
    if (status == MURN_CTL_NO_MEMORY) {
        printf("(out of memory)\n");
    }
    free(reply);
}

static void print_log_tail(int entries) {
    char path[64], *text, *p;
    const char *starts[64];
    int count = 0, i;
    long size;
    FILE *f;
    snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
    f = fopen(path, "r");
    if (f == NULL) {
        printf("\nno debug log at %s (the library writes one when /log exists)\n", path);
        return;
    }
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    rewind(f);
    text = calloc((size_t)size + 1, 1);
    if (text == NULL || fread(text, 1, (size_t)size, f) != (size_t)size) {
        free(text);
        fclose(f);
        return;
    }
    fclose(f);
    /* entries follow each other with no separator: each starts with a tag */
    for (p = text; (p = strchr(p, '<')) != NULL; ++p) {
        if (strncmp(p, "<libmurn> ", 10) == 0 || strncmp(p, "<murn_ctl> ", 11) == 0) {
            if (count == (int)(sizeof starts / sizeof starts[0])) {
                memmove(starts, starts + 1, sizeof starts - sizeof starts[0]);
                count--;
            }
            starts[count++] = p;
        }
    }
    printf("\nlast %d entries of the debug log %s:\n", count < entries ? count : entries, path);
    for (i = count < entries ? 0 : count - entries; i < count; ++i) {
        const char *end = i + 1 < count ? starts[i + 1] : text + size;
        printf("  %.*s\n", (int)(end - starts[i]), starts[i]);
    }
    free(text);
}

static const char *fip_description(int module, int fip_id) {
    const fip_root_t *root = module == MOD_SENSOR ? &fip_root_sensor : &fip_root_uplink;
    return root->fip_start[fip_id - 1].description;
}

static void plural(const char *prefix, int n, const char *one, const char *many) {
    if (n > 0) {
        printf("%s%d %s", prefix, n, n == 1 ? one : many);
    }
}

static void print_summary(void) {
    int m, f, a, any = 0;
    printf("\nwhat each fault did:\n");
    for (m = 0; m < MODULES; ++m) {
        for (f = 1; f < MAX_FIP; ++f) {
            for (a = 1; a < MAX_ACTION; ++a) {
                const struct effects *e = &stats[m][f][a];
                if (e->fired == 0) {
                    continue;
                }
                any = 1;
                printf("  %s FIP %d (%s), \"%s\": fired %d time%s", module_names[m], f, fip_description(m, f),
                       action_names[m][a], e->fired, e->fired == 1 ? "" : "s");
                plural(", ", e->retried, "retry", "retries");
                plural(", ", e->lost, "reading lost", "readings lost");
                plural(", ", e->stale, "stale reading", "stale readings");
                plural(", ", e->shifted, "value shifted", "values shifted");
                plural(" (", e->flagged, "flagged implausible)", "flagged implausible)");
                plural(", ", e->dropped, "reading dropped on the way", "readings dropped on the way");
                plural(", ", e->delayed, "reading delivered late", "readings delivered late");
                printf("\n");
            }
        }
    }
    if (!any) {
        printf("  no fault fired\n");
    }
}

/* ---- modes ---- */

/* Set by a stop signal, the end of the ticks or the operator; read by both
 * threads, so it is accessed atomically (lock-free, fine in a handler). */
static int stop_flag;

static void request_stop(void) {
    __atomic_store_n(&stop_flag, 1, __ATOMIC_RELAXED);
}

static int stop_requested(void) {
    return __atomic_load_n(&stop_flag, __ATOMIC_RELAXED);
}

static void on_stop_signal(int sig) {
    (void)sig;
    request_stop();
}

static void sleep_ms(int ms) {
    struct timespec t;
    if (ms <= 0) {
        return;
    }
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL); /* a stop signal cuts it short */
}

enum mode { SCRIPTED, INTERACTIVE, SERVED };

struct options {
    enum mode mode;
    int tick_ms;
    int ticks; /* 0: until stopped */
    const char *socket;
};

static const struct step {
    int before_tick;
    const char *command;
    const char *why;
} story[] = {
    {1, "modules", "the modules of this process"},
    {1, "show sensor", "module sensor's report: its actions and FIPs"},
    {3, "enable sensor 2 action=1 repeat=2 data=sensor=3", "sensor 3 fails to read, twice"},
    {5, "enable sensor 3 repeat=3 data=sensor=1 by=45", "sensor 1 drifts by +4.5 for three readings"},
    {7, "enable sensor 2 action=2 repeat=1 data=sensor=4", "sensor 4's value sticks once"},
    {8, "enable uplink 2 action=1 repeat=2 data=sensor=2", "the uplink drops two readings of sensor 2"},
    {10, "enable uplink 2 action=2 data=attempt=1", "every first try of a send times out"},
    {11, "disable uplink 2", "until disarmed"},
    {12, "enable uplink 3 repeat=1", "the link goes down for one tick"},
    {14, "enable uplink 2 action=1 prob=25 seed=12", "a quarter of the sends drop, as seed 12 draws them"},
    {16, "stats uplink", "how often FIP 2 was reached and fired since its arming"},
    {16, "disable uplink 2", NULL},
    {16, "enable sensor 2 action=pause arg1=2 repeat=1", "the next read of sensor 2 blocks until released"},
    {17, "show uplink", "module uplink's report: FIP 2 disarmed, FIP 3 spent"},
    {17, "enable sensor 9 action=1", "the console names what is wrong; nothing changes"},
    {17, "enable uplink 2 action=12", NULL},
    {17, "enable sensor 3 action=1", NULL},
    {17, "disable radio 2", NULL},
    {17, "handler sensor", NULL},
};

/* The tick the story runs on a thread of its own, paused at sensor 2's read,
 * while the operator waits for the pause and releases it. */
enum { PAUSED_TICK = 16 };
static const struct step while_paused[] = {
    {0, "wait sensor 2 fired=1 timeout=5000", "until the read has reached the pause"},
    {0, "stats sensor", "the thread paused there"},
    {0, "wakeup sensor 2", "the operator lets it go on"},
};

static void *tick_thread(void *arg) {
    run_tick(*(int *)arg);
    return NULL;
}

static void run_paused_tick(int tick) {
    pthread_t service;
    size_t i;
    if (pthread_create(&service, NULL, tick_thread, &tick) != 0) {
        run_tick(tick);
        return;
    }
    for (i = 0; i + 1 < sizeof while_paused / sizeof while_paused[0]; ++i) {
        console(while_paused[i].command, while_paused[i].why);
    }
    /* The last step releases the thread: the tick line it prints then comes
     * after the step's reply and the blank line. */
    flockfile(stdout);
    console(while_paused[i].command, while_paused[i].why);
    printf("\n");
    funlockfile(stdout);
    pthread_join(service, NULL);
}

static int run_scripted(const struct options *o) {
    size_t next = 0;
    int ran = 0;
    int tick, ticks = o->ticks > 0 ? o->ticks : 16;
    printf("murn demo: %d sensors read every tick and sent over an uplink to a collector;\n"
           "faults are armed through the operator console (libmurn_ctl.so) as the story goes.\n",
           SENSORS);
    for (tick = 1; tick <= ticks + 1; ++tick) {
        while (next < sizeof story / sizeof story[0] && story[next].before_tick <= tick) {
            console(story[next].command, story[next].why);
            next++;
            ran = 1;
        }
        if (tick > ticks) {
            break;
        }
        if (ran && tick != PAUSED_TICK) {
            printf("\n");
        }
        ran = 0;
        if (tick == PAUSED_TICK) {
            run_paused_tick(tick);
        } else {
            run_tick(tick);
        }
        sleep_ms(o->tick_ms);
    }
    print_log_tail(12);
    print_summary();
    return 0;
}

static void *service_thread(void *arg) {
    const struct options *o = arg;
    int tick;
    for (tick = 1; !stop_requested() && (o->ticks == 0 || tick <= o->ticks); ++tick) {
        run_tick(tick);
        sleep_ms(o->tick_ms);
    }
    request_stop();
    return NULL;
}

static int run_interactive(const struct options *o) {
    pthread_t service;
    char line[MURN_CTL_MAX_LINE + 2];
    int tty = isatty(STDIN_FILENO);
    quiet_normal_ticks = 1;
    printf("murn demo, interactive: the service runs; ticks are printed when something is off.\n"
           "Type console commands (help lists them), quit to stop.\n");
    if (pthread_create(&service, NULL, service_thread, (void *)o) != 0) {
        return 1;
    }
    for (;;) {
        char *reply = NULL;
        if (tty) {
            printf("murn> ");
            fflush(stdout);
        }
        if (stop_requested() || fgets(line, sizeof line, stdin) == NULL) {
            break; /* end of input: a service given --ticks still runs them all */
        }
        if (strcmp(line, "quit\n") == 0 || strcmp(line, "exit\n") == 0) {
            request_stop();
            break;
        }
        murn_ctl_exec(line, &reply);
        if (reply != NULL) {
            fputs(reply, stdout);
        }
        free(reply);
    }
    if (o->ticks == 0) {
        request_stop();
    }
    pthread_join(service, NULL);
    print_summary();
    return 0;
}

static int run_served(const struct options *o) {
    char path[128];
    int rc = murn_ctl_serve(o->socket);
    if (rc != 0) {
        fprintf(stderr, "murn_demo: cannot serve a control socket: %s\n", strerror(rc));
        return 1;
    }
    murn_ctl_socket_path(path, sizeof path);
    printf("murn demo, served: process %d, control socket %s\n", (int)getpid(), path);
    printf("drive it from another terminal, for instance:\n"
           "  murnctl %d show sensor\n"
           "  murnctl %d enable sensor 2 action=1 repeat=2 data=sensor=3\n"
           "  murnctl %d enable uplink 2 action=fail prob=10 seed=1\n"
           "  murnctl %d wait uplink 2 fired=3\n"
           "  murnctl %d\n"
           "stop it with Ctrl-C.\n",
           (int)getpid(), (int)getpid(), (int)getpid(), (int)getpid(), (int)getpid());
    service_thread((void *)o);
    murn_ctl_stop();
    print_summary();
    return 0;
}

static int parse_count(const char *text, int *value) {
    char *end;
    long v;
    errno = 0;
    v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 1000000) {
        return 0;
    }
    *value = (int)v;
    return 1;
}

static void usage(FILE *out) {
    fprintf(out, "usage: murn_demo [--interactive | --serve [--socket PATH]] [--tick-ms N] [--ticks N]\n"
                 "  (no mode)      scripted story with a summary of what each fault did\n"
                 "  --interactive  console prompt on the terminal while the service runs\n"
                 "  --serve        control socket for murnctl, until SIGINT or SIGTERM\n"
                 "  --socket PATH  serve at PATH instead of the process's default path\n"
                 "  --tick-ms N    milliseconds per tick (scripted 250, otherwise 1000)\n"
                 "  --ticks N      stop after N ticks (0: scripted 16, otherwise until stopped)\n");
}

/* The command line into o; -1 to go on, else the exit status, once the
 * usage was printed. */
static int parse_options(int argc, char **argv, struct options *o) {
    /* long options only: their values stay clear of the short ones' letters */
    enum { OPT_INTERACTIVE = 256, OPT_SERVE, OPT_SOCKET, OPT_TICK_MS, OPT_TICKS };
    static const struct option long_options[] = {
        {"interactive", no_argument, NULL, OPT_INTERACTIVE},
        {"serve", no_argument, NULL, OPT_SERVE},
        {"socket", required_argument, NULL, OPT_SOCKET},
        {"tick-ms", required_argument, NULL, OPT_TICK_MS},
        {"ticks", required_argument, NULL, OPT_TICKS},
        {"help", no_argument, NULL, 'h'},
        {NULL, 0, NULL, 0},
    };
    int c, valid = 1;
    opterr = 0; /* the usage tells what the options are */
    while (valid && (c = getopt_long(argc, argv, "h", long_options, NULL)) != -1) {
        switch (c) {
        case OPT_INTERACTIVE:
            o->mode = INTERACTIVE;
            break;
        case OPT_SERVE:
            o->mode = SERVED;
            break;
        case OPT_SOCKET:
            o->socket = optarg;
            break;
        case OPT_TICK_MS:
            valid = parse_count(optarg, &o->tick_ms);
            break;
        case OPT_TICKS:
            valid = parse_count(optarg, &o->ticks);
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            valid = 0;
        }
    }
    if (!valid || optind < argc) {
        usage(stderr);
        return 2;
    }
    if (o->tick_ms < 0) {
        o->tick_ms = o->mode == SCRIPTED ? 250 : 1000;
    }
    return -1;
}

static void catch_stop_signals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
}

int main(int argc, char **argv) {
    struct options o = {SCRIPTED, -1, 0, NULL};
    int status;
    setvbuf(stdout, NULL, _IOLBF, 0);
    status = parse_options(argc, argv, &o);
    if (status >= 0) {
        return status;
    }
    catch_stop_signals();

    murn_ctl_module_init("sensor", 3, sensor_status, sensor_comparator, sensor_actions);
    murn_ctl_module_init("uplink", 3, NULL, uplink_comparator, uplink_actions);

    switch (o.mode) {
    case INTERACTIVE:
        return run_interactive(&o);
    case SERVED:
        return run_served(&o);
    default:
        return run_scripted(&o);
    }
}
