/* SPDX-License-Identifier: MIT */
/*
 * The user guide's example client: the guide's code blocks are the regions
 * between "guide:" and "guide end" lines here and in guide_layer.cpp, and a
 * test checks that they are the same text. Four sensors of module "sensor"
 * are read; the user data of a FIP, "sensor=N", limits it to sensor N.
 *
 *   guide_client          arms the FIPs as the guide does and prints what they did
 *   guide_client serve    initialises the module through the console, reads
 *                         the sensors every 10 ms and serves a control socket
 *                         until SIGTERM or SIGINT
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "guide_example.h"
#include "mtrack.h"
#include "murn_ctl.h"
/* guide: declarations */
#include "murn.h"

FIP_MODULE(sensor);                                          /* id 1: the module's dummy record */
FIP_DECLARE(sensor, read_fails, "read() of the sensor fails");          /* id 2, free action */
FIP_DECLARE_ACTION(sensor, value_corrupt, 2, "the value is corrupted"); /* id 3, action 2 fixed */
/* guide end */

/* guide: action table */
static int32_t sensor_comparator(int32_t fip_id, const char *module, uintptr_t a1, uintptr_t a2,
                                 uintptr_t a3, uintptr_t a4, void *user_data);  /* 0: fire */
static int32_t fail_read(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                         void *user_data);                                  /* 1: fired */
static int32_t corrupt_value(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             void *user_data);                              /* 1: fired */
static fip_action_t sensor_actions[] = {{1, "fail", fail_read}, {2, "corrupt", corrupt_value}};
/* guide end */

/* a1 is the sensor; user data "sensor=N" lets only sensor N fire. */
static int32_t sensor_comparator(int32_t fip_id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                 uintptr_t a4, void *user_data) {
    int only;
    (void)fip_id, (void)module, (void)a2, (void)a3, (void)a4;
    if (user_data == NULL) {
        return 0;
    }
    return sscanf(user_data, "sensor=%d", &only) == 1 && (uintptr_t)only == a1 ? 0 : 1;
}

static int32_t fail_read(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *user_data) {
    (void)fip_id, (void)a1, (void)a2, (void)a3, (void)a4, (void)user_data;
    return 1;
}

/* a4 points to the value read. */
static int32_t corrupt_value(int32_t fip_id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             void *user_data) {
    (void)fip_id, (void)a1, (void)a2, (void)a3, (void)user_data;
    *(int *)a4 = -273;
    return 1;
}

int read_sensor(int sensor_id, int *value) {
    /* guide: injection point */
    if (FIP_CHECK(sensor, read_fails, sensor_id, 0, 0, 0))
        return -EIO;                    /* the fault: act as the real failure would */
    /* guide end */
    *value = 20 + sensor_id;
    (void)FIP_CHECK(sensor, value_corrupt, sensor_id, 0, 0, value); /* its handler writes *value */
    return 0;
}

static void read_all(const char *what) {
    int sensor, value;
    printf("%s:", what);
    for (sensor = 1; sensor <= 4; ++sensor) {
        if (read_sensor(sensor, &value) == -EIO) {
            printf(" %d=EIO", sensor);
        } else {
            printf(" %d=%d", sensor, value);
        }
    }
    printf("\n");
}

static void arm_for_sensor_3(void) {
    /* guide: user data */
    char *only = mtrack_alloc(sizeof "sensor=3");               /* declared in mtrack.h */
    if (only != NULL) {
        memcpy(only, "sensor=3", sizeof "sensor=3");            /* for the comparator */
        fip_enable("sensor", fip_entry_sensor_read_fails.id, 1, 1, only);  /* the FIP owns it now */
    }
    /* guide end */
}

static void run_the_guide(void) {
    read_all("nothing armed");
    arm_for_sensor_3();
    read_all("read_fails for sensor 3, once");
    printf("read_fails armed=%d, its blob %s\n", (int)fip_entry_sensor_read_fails.enabled,
           fip_entry_sensor_read_fails.user_data != NULL ? "kept until the next arming" : "released");
    fip_enable("sensor", 3, 1, 1, NULL);
    printf("value_corrupt armed with action 1: action %d\n", (int)fip_entry_sensor_value_corrupt.action_id);
    read_all("value_corrupt, once");
    show_cpp_layer();
    printf("after the scope: read_fails armed=%d, blobs live=%d\n", (int)fip_entry_sensor_read_fails.enabled,
           (int)mtrack_live_blocks());
}

static int reading = 1;

static void *read_all_the_time(void *arg) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    (void)arg;
    while (__atomic_load_n(&reading, __ATOMIC_RELAXED)) {
        int sensor, value;
        for (sensor = 1; sensor <= 4; ++sensor) {
            (void)read_sensor(sensor, &value);
        }
        nanosleep(&pause, NULL);
    }
    return NULL;
}

/* Until SIGTERM or SIGINT, which every thread leaves to sigwait. */
static int serve(void) {
    char path[128];
    sigset_t stop;
    pthread_t reader;
    int sig, rc;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    if (pthread_create(&reader, NULL, read_all_the_time, NULL) != 0) {
        return 1;
    }
    rc = murn_ctl_serve(NULL);
    if (rc != 0) {
        fprintf(stderr, "guide_client: cannot serve a control socket: %s\n", strerror(rc));
        return 1;
    }
    murn_ctl_socket_path(path, sizeof path);
    printf("serving: process %d, control socket %s\n", (int)getpid(), path);
    fflush(stdout);
    sigwait(&stop, &sig);
    murn_ctl_stop();
    /* a reader paused at a FIP goes on once the FIP is disarmed */
    {
        char *reply = NULL;
        murn_ctl_exec("disable sensor 2", &reply);
        free(reply);
    }
    __atomic_store_n(&reading, 0, __ATOMIC_RELAXED);
    pthread_join(reader, NULL);
    return 0;
}

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "serve") == 0) {
        /* guide: console module init */
        murn_ctl_module_init("sensor", 2, NULL, sensor_comparator, sensor_actions);
        /* guide end */
        return serve();
    }
    /* guide: module init */
    fip_module_init("sensor", 2, NULL, sensor_comparator, sensor_actions);
    /* guide end */
    run_the_guide();
    return 0;
}
