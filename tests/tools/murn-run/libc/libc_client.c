/* SPDX-License-Identifier: MIT */
/* A program that knows nothing of murn: it links the C library (and a small
 * library of its own) only, checks every call it makes on its handled paths
 * and prints what each returned, and runs the steps its arguments name:
 *   pid                  its process id ("pid N")
 *   alloc:F              F of malloc, calloc, realloc, strdup, posix_memalign
 *   unchecked            a malloc whose NULL it writes through (an unhandled path)
 *   save:P               P written the safe way: open P.tmp, write, fsync, close, rename
 *   read:P:N             read of N bytes (at most 256) from P
 *   pread:P:N            pread of N bytes (at most 256) at offset 0
 *   stat:P               stat of P
 *   connect              a connect to a listener of its own on loopback
 *   fopen:P              fopen(P, "w"), fwrite of 64 bytes, fclose
 *   fgets:P              the first line of P
 *   threads:N            N threads, each a malloc: how many got NULL
 *   fork                 a child that mallocs and says so in its exit status
 *   helper               a malloc made by the program's library (libc_helper)
 *   helper_dup           a dup made by that library
 *   sites                an lseek in each of site_one, site_two, site_hidden (static) and
 *                        site_inner, which site_outer calls
 *   nest:N               an lseek N calls of nest deep below main
 *   plugin               a dup made by a library it loads then (libc_plugin,
 *                        libc_helper's code under other names)
 *   ctor                 what its constructor's malloc got, before main
 *   atexit               a malloc in an exit handler, after main
 *   waitfile:P           waits until the file P exists
 * Built as it is, with _FORTIFY_SOURCE=2 and with _FILE_OFFSET_BITS=64; with
 * LIBC_CLIENT_MODULES it also declares a module of its own (LIBC_CLIENT_MODULE,
 * "own" by default) and initialises it (step "own": its FIP's verdict). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "libc_helper.h"
#include "own_frame.h"

#ifdef LIBC_CLIENT_MODULES
#include "murn.h"
#ifndef LIBC_CLIENT_MODULE
#define LIBC_CLIENT_MODULE own
#endif
/* One level more, so that the module's name is expanded before the macros paste it. */
#define LIBC_CLIENT_DECLARE_(M) \
    FIP_MODULE(M);              \
    FIP_DECLARE(M, point, "the program's own point")
#define LIBC_CLIENT_CHECK_(M) FIP_CHECK(M, point, 0, 0, 0, 0)
#define LIBC_CLIENT_TEXT_(M) #M
#define LIBC_CLIENT_NAME_(M) LIBC_CLIENT_TEXT_(M)
LIBC_CLIENT_DECLARE_(LIBC_CLIENT_MODULE);
static int32_t own_fail(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}
static fip_action_t own_actions[] = {{1, "own_fail", own_fail}};
#endif

static const char *error_name(int error) {
    const char *name = strerrorname_np(error);
    return name != NULL ? name : "?";
}

/* Where every block goes before it is freed: the compiler may drop an
 * allocation whose result only a NULL test reads. */
static void *volatile kept;
static volatile off_t kept_offset;

static void *keep(void *p) {
    kept = p;
    return kept;
}

static void *ctor_block;
static int ctor_error;

__attribute__((constructor)) static void before_main(void) {
    ctor_block = keep(malloc(16));
    ctor_error = errno;
}

static void alloc(const char *function) {
    void *p = NULL;
    int error = 0;
    errno = 0;
    if (strcmp(function, "malloc") == 0) {
        p = keep(malloc(48));
    } else if (strcmp(function, "calloc") == 0) {
        p = keep(calloc(6, 8));
    } else if (strcmp(function, "realloc") == 0) {
        static void *volatile original;
        original = malloc(8);
        p = keep(realloc(original, 48));
        if (p == NULL) {
            free(original); /* a failed realloc leaves the block */
        }
    } else if (strcmp(function, "strdup") == 0) {
        p = keep(strdup("a copy"));
    } else if (strcmp(function, "posix_memalign") == 0) {
        error = posix_memalign(&p, 64, 48);
        printf("posix_memalign: %s\n", error == 0 ? "0" : error_name(error));
        free(p);
        return;
    }
    error = errno;
    printf("%s: %s%s\n", function, p != NULL ? "ok" : "NULL ", p != NULL ? "" : error_name(error));
    free(p);
}

/* The site= steps call lseek on the program's own file, which no
 * sanitizer's runtime intercepts: each call reaches the C library's from
 * the function that made it, with no interceptor's frame between. */
static int program_fd = -1;

/* Opened by the steps that need it only: the other steps' armings of open
 * never meet it. */
static void open_program(void) {
    if (program_fd < 0) {
        program_fd = open("/proc/self/exe", O_RDONLY);
    }
}

static void report_lseek(const char *who, off_t at, int error) {
    printf("%s lseek: %s%s\n", who, at >= 0 ? "ok" : "-1 ", at >= 0 ? "" : error_name(error));
}

void site_one(void);
void site_two(void);
off_t site_inner(void);
void site_outer(void);

OWN_FRAME void site_one(void) {
    const off_t at = lseek(program_fd, 0, SEEK_SET);
    report_lseek("site_one", at, errno);
}

OWN_FRAME void site_two(void) {
    const off_t at = lseek(program_fd, 0, SEEK_SET);
    report_lseek("site_two", at, errno);
}

OWN_FRAME static void site_hidden(void) {
    const off_t at = lseek(program_fd, 0, SEEK_SET);
    report_lseek("site_hidden", at, errno);
}

OWN_FRAME off_t site_inner(void) {
    const off_t at = lseek(program_fd, 0, SEEK_SET);
    kept_offset = at;
    return kept_offset;
}

OWN_FRAME void site_outer(void) {
    const off_t at = site_inner();
    report_lseek("site_inner", at, errno);
}

static void sites(void) {
    open_program();
    site_one();
    site_two();
    site_hidden();
    site_outer();
}

OWN_FRAME static off_t nest(int n) {
    const off_t at = n > 1 ? nest(n - 1) : lseek(program_fd, 0, SEEK_SET);
    kept_offset = at;
    return kept_offset;
}

/* The library is beside the program: by its path, as a sanitizer's runtime
 * that takes over dlopen hides the program's run path. */
static void plugin(void) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    char *slash = n > 0 ? memrchr(path, '/', (size_t)n) : NULL;
    if (slash == NULL) {
        printf("plugin: where is the program?\n");
        return;
    }
    strcpy(slash + 1, "liblibc_plugin.so");
    void *library = dlopen(path, RTLD_NOW);
    void *symbol = library != NULL ? dlsym(library, "libc_plugin_dup") : NULL;
    int (*dup_in_plugin)(void) = NULL;
    if (symbol == NULL) {
        printf("plugin: %s\n", dlerror());
        return;
    }
    memcpy(&dup_in_plugin, &symbol, sizeof dup_in_plugin);
    printf("plugin dup: %s\n", dup_in_plugin() ? "ok" : "-1");
}

static void unchecked(void) {
    char *p = keep(malloc(32));
    p[0] = 'x';
    printf("unchecked: %c\n", p[0]);
    free(p);
}

/* One step of the safe save: false, after saying which, when it failed. */
static int step_ok(const char *what, long result) {
    if (result < 0) {
        printf("save: %s %ld %s\n", what, result, error_name(errno));
        return 0;
    }
    return 1;
}

static void save(const char *path) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", path);
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
    const int fd = open(temporary, flags, 0600);
    if (!step_ok("open", fd)) {
        return;
    }
    const char text[] = "saved text\n";
    const ssize_t n = write(fd, text, sizeof text - 1);
    if (!step_ok("write", n) || !step_ok("fsync", fsync(fd))) {
        close(fd);
        unlink(temporary);
        return;
    }
    if (n != (ssize_t)(sizeof text - 1)) {
        printf("save: write %zd of %zu\n", n, sizeof text - 1);
    }
    if (!step_ok("close", close(fd)) || !step_ok("rename", rename(temporary, path))) {
        unlink(temporary);
        return;
    }
    printf("save: ok\n");
}

static volatile int read_flags = O_RDONLY;
static volatile int line_size = 128;

/* N at most 256. */
static void read_file(const char *word, int positioned) {
    char path[4096];
    unsigned count = 0;
    const char *colon = strrchr(word, ':');
    snprintf(path, sizeof path, "%.*s", (int)(colon - word), word);
    count = (unsigned)atoi(colon + 1);
    /* Flags and a count the compiler cannot see: a fortified build checks
     * them at run time, in __open_2 and __read_chk or __pread_chk. */
    const int fd = open(path, read_flags);
    if (fd < 0) {
        printf("read: open -1 %s\n", error_name(errno));
        return;
    }
    char buffer[256];
    const ssize_t n = positioned ? pread(fd, buffer, count, 0) : read(fd, buffer, count);
    printf("%s: %zd%s%s\n", positioned ? "pread" : "read", n, n < 0 ? " " : "", n < 0 ? error_name(errno) : "");
    close(fd);
}

static void stat_file(const char *path) {
    struct stat st;
    const int r = stat(path, &st);
    printf("stat: %d%s%s\n", r, r < 0 ? " " : "", r < 0 ? error_name(errno) : "");
}

static void connect_loopback(void) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&address, &length) != 0) {
        printf("connect: no listener: %s\n", error_name(errno));
        return;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int r = connect(fd, (struct sockaddr *)&address, sizeof address);
    printf("connect: %d%s%s\n", r, r < 0 ? " " : "", r < 0 ? error_name(errno) : "");
    close(fd);
    close(listener);
}

static void fopen_fwrite(const char *path) {
    FILE *f = fopen(path, "w");
    if (f == NULL) {
        printf("fopen: NULL %s\n", error_name(errno));
        return;
    }
    char block[64];
    memset(block, 'b', sizeof block);
    const size_t n = fwrite(block, 1, sizeof block, f);
    const int error = errno;
    printf("fwrite: %zu%s%s error=%d\n", n, n < sizeof block ? " " : "", n < sizeof block ? error_name(error) : "",
           ferror(f) != 0);
    const int r = fclose(f);
    printf("fclose: %d%s%s\n", r, r != 0 ? " " : "", r != 0 ? error_name(errno) : "");
}

static void first_line(const char *path) {
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        printf("fgets: fopen NULL %s\n", error_name(errno));
        return;
    }
    char line[128];
    if (fgets(line, line_size, f) == NULL) {
        printf("fgets: NULL %s error=%d\n", error_name(errno), ferror(f) != 0);
    } else {
        printf("fgets: %s", line);
    }
    fclose(f);
}

static void *thread_alloc(void *unused) {
    (void)unused;
    /* A block of its own thread's: keep() is the main thread's. */
    void *volatile p = malloc(24);
    void *const got = p;
    free(got);
    return got != NULL ? NULL : (void *)1;
}

static void threads(int n) {
    pthread_t ids[16];
    int failed = 0;
    n = n > 16 ? 16 : n;
    for (int i = 0; i < n; ++i) {
        if (pthread_create(&ids[i], NULL, thread_alloc, NULL) != 0) {
            printf("threads: pthread_create failed\n");
            return;
        }
    }
    for (int i = 0; i < n; ++i) {
        void *result = NULL;
        pthread_join(ids[i], &result);
        failed += result != NULL;
    }
    printf("threads: %d of %d got NULL\n", failed, n);
}

static void fork_child(void) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        printf("fork: -1 %s\n", error_name(errno));
        return;
    }
    if (pid == 0) {
        void *p = keep(malloc(40));
        _exit(p != NULL ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    printf("fork: child malloc %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "NULL");
}

static void after_main(void) {
    void *p = keep(malloc(16));
    printf("atexit malloc: %s\n", p != NULL ? "ok" : "NULL");
    free(p);
}

static void wait_file(const char *path) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(path, F_OK) != 0) {
        nanosleep(&pause, NULL);
    }
}

int main(int argc, char **argv) {
#ifdef LIBC_CLIENT_MODULES
    printf("init %s: %d\n", LIBC_CLIENT_NAME_(LIBC_CLIENT_MODULE),
           (int)fip_module_init(LIBC_CLIENT_NAME_(LIBC_CLIENT_MODULE), 1, NULL, NULL, own_actions));
#endif
    for (int i = 1; i < argc; ++i) {
        const char *step = argv[i];
        if (strcmp(step, "pid") == 0) {
            printf("pid %d\n", (int)getpid());
        } else if (strncmp(step, "alloc:", 6) == 0) {
            alloc(step + 6);
        } else if (strcmp(step, "unchecked") == 0) {
            unchecked();
        } else if (strncmp(step, "save:", 5) == 0) {
            save(step + 5);
        } else if (strncmp(step, "read:", 5) == 0) {
            read_file(step + 5, 0);
        } else if (strncmp(step, "pread:", 6) == 0) {
            read_file(step + 6, 1);
        } else if (strncmp(step, "stat:", 5) == 0) {
            stat_file(step + 5);
        } else if (strcmp(step, "connect") == 0) {
            connect_loopback();
        } else if (strncmp(step, "fopen:", 6) == 0) {
            fopen_fwrite(step + 6);
        } else if (strncmp(step, "fgets:", 6) == 0) {
            first_line(step + 6);
        } else if (strncmp(step, "threads:", 8) == 0) {
            threads(atoi(step + 8));
        } else if (strcmp(step, "fork") == 0) {
            fork_child();
        } else if (strcmp(step, "helper") == 0) {
            printf("helper malloc: %s\n", libc_helper_alloc() ? "ok" : "NULL");
        } else if (strcmp(step, "helper_dup") == 0) {
            printf("helper dup: %s\n", libc_helper_dup() ? "ok" : "-1");
        } else if (strcmp(step, "sites") == 0) {
            sites();
        } else if (strncmp(step, "nest:", 5) == 0) {
            open_program();
            errno = 0;
            const off_t at = nest(atoi(step + 5));
            report_lseek("nest", at, errno);
        } else if (strcmp(step, "plugin") == 0) {
            plugin();
        } else if (strcmp(step, "ctor") == 0) {
            printf("ctor malloc: %s%s\n", ctor_block != NULL ? "ok" : "NULL ",
                   ctor_block != NULL ? "" : error_name(ctor_error));
        } else if (strcmp(step, "atexit") == 0) {
            atexit(after_main);
#ifdef LIBC_CLIENT_MODULES
        } else if (strcmp(step, "own") == 0) {
            printf("own: %s\n", LIBC_CLIENT_CHECK_(LIBC_CLIENT_MODULE) ? "fault" : "ok");
#endif
        } else if (strncmp(step, "waitfile:", 9) == 0) {
            wait_file(step + 9);
        } else {
            printf("unknown step %s\n", step);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
