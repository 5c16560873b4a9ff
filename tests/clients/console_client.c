/* SPDX-License-Identifier: MIT */
/* A client of the operator console: four modules in four states, commands
 * run through murn_ctl_exec or served on a control socket. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client.h"
#include "mtrack.h"
#include "murn_ctl.h"

/* alpha: initialised; FIP 2 free, FIP 3 fixed to action 2 */
FIP_MODULE(alpha);
FIP_DECLARE(alpha, free_point, "a point with a free action");
FIP_DECLARE_ACTION(alpha, fixed_point, 2, "a point bound to action 2");
/* beta: initialised without a comparator */
FIP_MODULE(beta);
FIP_DECLARE(beta, point, "beta's point");
/* gamma: declared, never initialised */
FIP_MODULE(gamma);
FIP_DECLARE(gamma, point, "gamma's point");
/* delta: initialised with a comparator and no action rows */
FIP_MODULE(delta);
FIP_DECLARE(delta, point, "delta's point");

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4;
    printf("  comparator: %s FIP %d data=%s\n", module, (int)id, data != NULL ? (const char *)data : "(none)");
    return 0;
}

static int32_t fail_handler(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    printf("  handler: action 1 on FIP %d\n", (int)id);
    return 1;
}

static int32_t short_handler(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    printf("  handler: action 2 on FIP %d\n", (int)id);
    return 1;
}

static fip_action_t alpha_actions[] = {
    {1, "fail", fail_handler},
    {2, "short \"write\"", short_handler},
    {5, "no handler", NULL},
};

static void input_handler(void) {}

/* alpha and beta through the console's initialisation instead ("exec_ctl"). */
static int through_console;

static void init_modules(void) {
    if (through_console) {
        CLIENT_CHECK(murn_ctl_module_init("alpha", 3, input_handler, comparator, alpha_actions) == 0);
        CLIENT_CHECK(murn_ctl_module_init("beta", 3, NULL, NULL, alpha_actions) == 0);
    } else {
        CLIENT_CHECK(fip_module_init("alpha", 3, input_handler, comparator, alpha_actions) == 0);
        CLIENT_CHECK(fip_module_init("beta", 3, NULL, NULL, alpha_actions) == 0);
    }
    CLIENT_CHECK(fip_module_init("delta", 0, NULL, comparator, NULL) == 0);
}

/* C escapes in test arguments: \n \r \t \\ and \xNN. */
static size_t decode(const char *in, char *out) {
    size_t n = 0;
    while (*in != '\0') {
        if (in[0] == '\\' && in[1] == 'n') {
            out[n++] = '\n', in += 2;
        } else if (in[0] == '\\' && in[1] == 'r') {
            out[n++] = '\r', in += 2;
        } else if (in[0] == '\\' && in[1] == 't') {
            out[n++] = '\t', in += 2;
        } else if (in[0] == '\\' && in[1] == '\\') {
            out[n++] = '\\', in += 2;
        } else if (in[0] == '\\' && in[1] == 'x' && in[2] != '\0' && in[3] != '\0') {
            char hex[3] = {in[2], in[3], 0};
            out[n++] = (char)strtol(hex, NULL, 16), in += 4;
        } else {
            out[n++] = *in++;
        }
    }
    out[n] = '\0';
    return n;
}

static void print_state(void) {
    const fip_entry_t *e;
    for (e = fip_root_alpha.fip_start; e < fip_root_alpha.fip_end; ++e) {
        printf("alpha %d: enabled=%d action=%d repeat=%d data=%s\n", (int)e->id, (int)e->enabled, (int)e->action_id,
               (int)e->repeat_count, e->user_data != NULL ? (const char *)e->user_data : "(none)");
    }
    printf("tracked blocks: %d live, %d bad frees\n", (int)mtrack_live_blocks(), (int)mtrack_bad_frees());
}

/* Runs each argument as a command; "!fire ID" and "!state" are the client's own. */
static void exec_commands(int argc, char **argv) {
    int i;
    init_modules();
    for (i = 0; i < argc; ++i) {
        char line[8192];
        char *reply = NULL;
        int status;
        if (strncmp(argv[i], "!fire ", 6) == 0) {
            const int id = atoi(argv[i] + 6);
            printf("! fire alpha %d\n", id);
            printf("  result: %d\n", (int)fip_check_and_process_impl("alpha", id, 1, 2, 3, 4));
            continue;
        }
        if (strcmp(argv[i], "!state") == 0) {
            print_state();
            continue;
        }
        decode(argv[i], line);
        status = murn_ctl_exec(line, &reply);
        printf("> %s\n[%d]\n%s", argv[i], status, reply != NULL ? reply : "(null)\n");
        CLIENT_CHECK(reply != NULL);
        free(reply);
    }
    print_state();
}

/* A command line of exactly argv[0] bytes, a command padded with blanks:
 * prints the first line of the reply. */
static void exec_through_console(int argc, char **argv) {
    through_console = 1;
    exec_commands(argc, argv);
}

static void long_line(int argc, char **argv) {
    size_t n;
    char *line, *reply = NULL;
    int status;
    CLIENT_CHECK(argc == 2);
    n = (size_t)atoi(argv[0]);
    line = malloc(n + 1);
    CLIENT_CHECK(line != NULL && n >= strlen(argv[1]));
    memset(line, ' ', n);
    memcpy(line, argv[1], strlen(argv[1]));
    line[n] = '\0';
    init_modules();
    status = murn_ctl_exec(line, &reply);
    CLIENT_CHECK(reply != NULL && strchr(reply, '\n') != NULL);
    printf("[%d] %.*s\n", status, (int)(strchr(reply, '\n') - reply), reply);
    free(reply);
    free(line);
}

static void api_edges(int argc, char **argv) {
    char *reply = (char *)"untouched";
    char path[16];
    CLIENT_CHECK(argc == 1);
    init_modules();
    printf("exec NULL line: %d ", murn_ctl_exec(NULL, &reply));
    printf("%s", reply);
    free(reply);
    printf("exec NULL reply: %d\n", murn_ctl_exec("help", NULL));
    printf("path while not serving: %d\n", murn_ctl_socket_path(path, sizeof path));
    murn_ctl_stop();
    printf("stop while not serving: done\n");
    printf("serve empty path: %d\n", murn_ctl_serve("") == EINVAL);
    {
        char long_path[200];
        memset(long_path, 'p', sizeof long_path - 1);
        long_path[0] = '/';
        long_path[sizeof long_path - 1] = '\0';
        printf("serve overlong path: %d\n", murn_ctl_serve(long_path) == ENAMETOOLONG);
    }
    printf("serve existing path: %d\n", murn_ctl_serve(argv[0]) == EADDRINUSE);
    printf("serve missing directory: %d\n", murn_ctl_serve("/nonexistent-murn-dir/ctl.sock") == ENOENT);
}

/* Serves until SIGTERM; prints the socket's path first and the state last. */
static void serve(int argc, char **argv) {
    sigset_t term;
    int sig = 0, rc;
    char path[128];
    struct stat st;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, NULL);
    init_modules();
    rc = murn_ctl_serve(argc > 0 ? argv[0] : NULL);
    if (rc != 0) {
        printf("serve: %s\n", strerror(rc));
        return;
    }
    CLIENT_CHECK(murn_ctl_socket_path(path, sizeof path) == 0);
    CLIENT_CHECK(murn_ctl_socket_path(path, 4) == ERANGE);
    printf("serving %s\n", path);
    CLIENT_CHECK(murn_ctl_serve(NULL) == EBUSY);
    sigwait(&term, &sig);
    murn_ctl_stop();
    printf("stopped; socket %s\n", lstat(path, &st) == 0 ? "left behind" : "removed");
    print_state();
}

/* The default path under a base directory: modes, removal, refusals. */
static void serve_default(int argc, char **argv) {
    char path[128], expected[128];
    struct stat st;
    int rc;
    (void)argc, (void)argv;
    init_modules();
    rc = murn_ctl_serve(NULL);
    if (rc != 0) {
        printf("serve: %s\n", strerror(rc));
        return;
    }
    CLIENT_CHECK(murn_ctl_socket_path(path, sizeof path) == 0);
    snprintf(expected, sizeof expected, "/%d/ctl.sock", (int)getpid());
    CLIENT_CHECK(strlen(path) > strlen(expected));
    CLIENT_CHECK(strcmp(path + strlen(path) - strlen(expected), expected) == 0);
    path[strlen(path) - strlen(expected)] = '\0';
    printf("base: %s\n", path);
    CLIENT_CHECK(stat(path, &st) == 0);
    printf("base mode: %o\n", (unsigned)(st.st_mode & 07777));
    strcat(path, expected);
    CLIENT_CHECK(lstat(path, &st) == 0 && S_ISSOCK(st.st_mode));
    printf("socket mode: %o\n", (unsigned)(st.st_mode & 07777));
    *strrchr(path, '/') = '\0';
    CLIENT_CHECK(stat(path, &st) == 0);
    printf("process directory mode: %o\n", (unsigned)(st.st_mode & 07777));
    murn_ctl_stop();
    printf("after stop: process directory %s\n", stat(path, &st) == 0 ? "left behind" : "removed");
    printf("serve again: %d\n", murn_ctl_serve(NULL));
    murn_ctl_stop();
}

/* A forked child sees no server: it neither reports nor stops its parent's.
 * (Only async-signal-safe work is portable in the child of a threaded
 * process, so the child starts nothing of its own.) */
static void fork_child(int argc, char **argv) {
    char path[128];
    pid_t child;
    int status = 0;
    struct stat st;
    CLIENT_CHECK(argc == 1);
    init_modules();
    CLIENT_CHECK(murn_ctl_serve(argv[0]) == 0);
    child = fork();
    if (child == 0) {
        int ok = murn_ctl_socket_path(path, sizeof path) == ENOENT;
        murn_ctl_stop();
        _exit(ok && lstat(argv[0], &st) == 0 ? 0 : 1);
    }
    CLIENT_CHECK(child > 0 && waitpid(child, &status, 0) == child);
    printf("child: %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "no server of its own" : "failed");
    CLIENT_CHECK(murn_ctl_socket_path(path, sizeof path) == 0);
    printf("parent still serves: %s\n", strcmp(path, argv[0]) == 0 && lstat(path, &st) == 0 ? "yes" : "no");
    murn_ctl_stop();
    printf("parent's socket after stop: %s\n", lstat(argv[0], &st) == 0 ? "left behind" : "removed");
}

/* The sockets the calling process holds open. */
static int sockets_held(void) {
    int n = 0;
    DIR *fds = opendir("/proc/self/fd");
    struct dirent *e;
    while (fds != NULL && (e = readdir(fds)) != NULL) {
        char path[300], target[64];
        ssize_t length;
        snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
        length = readlink(path, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            n += strncmp(target, "socket:", 7) == 0;
        }
    }
    if (fds != NULL) {
        closedir(fds);
    }
    return n;
}

/* Serves at argv[0]; once argv[1] exists (a peer is connected), forks a
 * child that does not exec and stays for 30 s, and stops serving: the peer
 * must see its end of file now, not when the child goes. The child writes
 * how many sockets it holds to argv[2], not to the stdout it shares with
 * the parent, where the two lines could interleave. SIGTERM ends it. */
static void fork_holder(int argc, char **argv) {
    sigset_t term;
    int sig = 0, status = 0;
    struct stat st;
    pid_t child;
    CLIENT_CHECK(argc == 3);
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, NULL);
    init_modules();
    CLIENT_CHECK(murn_ctl_serve(argv[0]) == 0);
    printf("serving %s\n", argv[0]);
    fflush(stdout);
    while (stat(argv[1], &st) != 0) {
        usleep(1000);
    }
    child = fork();
    CLIENT_CHECK(child >= 0);
    if (child == 0) {
        char line[64];
        const int held = sockets_held();
        const int report = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0600);
        CLIENT_CHECK(report >= 0);
        CLIENT_CHECK(write(report, line, (size_t)snprintf(line, sizeof line, "child holds %d sockets\n", held)) > 0);
        close(report);
        sleep(30);
        _exit(0);
    }
    murn_ctl_stop();
    printf("stopped\n");
    fflush(stdout);
    sigwait(&term, &sig);
    kill(child, SIGKILL);
    CLIENT_CHECK(waitpid(child, &status, 0) == child);
}

static const client_scenario_t scenarios[] = {
    {"exec", exec_commands},
    {"exec_ctl", exec_through_console},
    {"long_line", long_line},
    {"api_edges", api_edges},
    {"serve", serve},
    {"serve_default", serve_default},
    {"fork_child", fork_child},
    {"fork_holder", fork_holder},
};

CLIENT_MAIN(scenarios)
