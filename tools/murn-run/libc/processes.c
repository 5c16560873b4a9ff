/* SPDX-License-Identifier: MIT */
/*
 * The processes family: fork, pthread_create, posix_spawn (and
 * posix_spawnp), pipe, pipe2, dup, dup2 and mmap (and mmap64). A failure
 * returns -1 (MAP_FAILED for mmap) with errno set; pthread_create and
 * posix_spawn return the error, as they do. A thread that murn's own
 * objects start runs as murn's own.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "interposer.h"
#include "real_functions.h"

static pid_t (*murn_real_fork)(void);
static int (*murn_real_pthread_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
static int (*murn_real_posix_spawn)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                                    const posix_spawnattr_t *, char *const[], char *const[]);
static int (*murn_real_posix_spawnp)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                                     const posix_spawnattr_t *, char *const[], char *const[]);
static int (*murn_real_pipe)(int[2]);
static int (*murn_real_pipe2)(int[2], int);
static int (*murn_real_dup)(int);
static int (*murn_real_dup2)(int, int);
static void *(*murn_real_mmap)(void *, size_t, int, int, int, off_t);
/* mmap64 takes a 64-bit offset, which off_t need not be on 32-bit builds, so it keeps its own
   pointer and does not go through mmap. */
static void *(*murn_real_mmap64)(void *, size_t, int, int, int, off64_t);

static __attribute__((noinline)) pid_t faulted_fork(const void *caller) {
    /* fork has no arguments to report, hence the three zeros; -1 is what the caller of a failed
       fork sees, with no child to follow. */
    MURN_LIBC_CALL(fork, pid_t, -1, 0, 0, 0, MURN_REAL(fork)());
}

MURN_LIBC_EXPORT pid_t fork(void) {
    if (MURN_LIBC_ARMED(fork)) {
        return faulted_fork(MURN_LIBC_CALLER);
    }
    return MURN_REAL(fork)();
}

static int create_thread(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *arg,
                         const void *caller) {
    /* start and arg go by address so that they can be replaced before the real call, as a thread
       from murn's objects has to run as murn's own. The block is handed back below only if no
       thread was created; after success it is left alone here, since the new thread may already be
       running. */
    void *const block = murn_libc_thread_start(caller, &start, &arg);
    const int error = MURN_REAL(pthread_create)(thread, attributes, start, arg);
    if (error != 0) {
        murn_libc_thread_not_started(block);
    }
    return error;
}

static __attribute__((noinline)) int faulted_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                                            void *(*start)(void *), void *arg, const void *caller) {
    struct murn_libc_call call;
    /* The FIP sees the start routine as the caller gave it, because create_thread comes later.
       With transfer 0 the answer is either real or failure, and a failure leaves *thread
       unwritten. */
    if (murn_libc_begin(MURN_LIBC_pthread_create, (uintptr_t)thread, (uintptr_t)attributes, (uintptr_t)start, caller,
                        0, 0, &call) != MURN_LIBC_REAL) {
        /* The error is the return value, as for pthread_create itself, and errno keeps its value:
           an action of errno=EPERM makes the call return EPERM. */
        return call.error;
    }
    /* Callers among murn's objects also arrive here, with MURN_LIBC_REAL, so the thread has to be
       made by create_thread and not by the real function directly. */
    const int error = create_thread(thread, attributes, start, arg, caller);
    murn_libc_end(&call);
    return error;
}

MURN_LIBC_EXPORT int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                                    void *arg) {
    if (MURN_LIBC_ARMED(pthread_create)) {
        return faulted_pthread_create(thread, attributes, start, arg, MURN_LIBC_CALLER);
    }
    /* Even unarmed, the call does not go straight to the real function: a thread started now may
       still run when a FIP is armed, and murn's own must be marked by then. */
    return create_thread(thread, attributes, start, arg, MURN_LIBC_CALLER);
}

typedef int (*spawn_fn)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                        char *const[], char *const[]);

static __attribute__((noinline)) int faulted_spawn(spawn_fn real, pid_t *pid, const char *path,
                                                   const posix_spawn_file_actions_t *actions,
                                                   const posix_spawnattr_t *attributes, char *const argv[],
                                                   char *const envp[], const void *caller) {
    struct murn_libc_call call;
    /* Both spawn functions are judged as posix_spawn. A failure returns the error without starting
       a child or writing *pid. */
    if (murn_libc_begin(MURN_LIBC_posix_spawn, (uintptr_t)pid, (uintptr_t)path, (uintptr_t)actions, caller, 0, 0,
                        &call) != MURN_LIBC_REAL) {
        return call.error;
    }
    /* real is the function the program called, so posix_spawnp keeps its search of PATH. */
    const int error = real(pid, path, actions, attributes, argv, envp);
    murn_libc_end(&call);
    return error;
}

MURN_LIBC_EXPORT int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                                 const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    if (MURN_LIBC_ARMED(posix_spawn)) {
        return faulted_spawn(MURN_REAL(posix_spawn), pid, path, actions, attributes, argv, envp, MURN_LIBC_CALLER);
    }
    return MURN_REAL(posix_spawn)(pid, path, actions, attributes, argv, envp);
}

MURN_LIBC_EXPORT int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                                  const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    /* The test names posix_spawn because the helper evaluates that FIP for both functions; arming
       it affects calls of either. */
    if (MURN_LIBC_ARMED(posix_spawn)) {
        return faulted_spawn(MURN_REAL(posix_spawnp), pid, file, actions, attributes, argv, envp, MURN_LIBC_CALLER);
    }
    return MURN_REAL(posix_spawnp)(pid, file, actions, attributes, argv, envp);
}

/* mmap fails with MAP_FAILED, which is not null, so that is the value a caller's check has to see.
   mmap64 is judged as mmap, and both name address, length and flags as the values to report;
   protection, fd and offset are left out. */
MURN_LIBC_INTERPOSE(int, -1, pipe, pipe, (int fds[2]), (fds), fds, 0, 0, MURN_REAL(pipe)(fds))
MURN_LIBC_INTERPOSE(int, -1, pipe2, pipe2, (int fds[2], int flags), (fds, flags), fds, flags, 0,
                    MURN_REAL(pipe2)(fds, flags))
MURN_LIBC_INTERPOSE(int, -1, dup, dup, (int fd), (fd), fd, 0, 0, MURN_REAL(dup)(fd))
MURN_LIBC_INTERPOSE(int, -1, dup2, dup2, (int fd, int to), (fd, to), fd, to, 0, MURN_REAL(dup2)(fd, to))
MURN_LIBC_INTERPOSE(void *, MAP_FAILED, mmap, mmap,
                    (void *address, size_t length, int protection, int flags, int fd, off_t offset),
                    (address, length, protection, flags, fd, offset), address, length, flags,
                    MURN_REAL(mmap)(address, length, protection, flags, fd, offset))
MURN_LIBC_INTERPOSE(void *, MAP_FAILED, mmap64, mmap,
                    (void *address, size_t length, int protection, int flags, int fd, off64_t offset),
                    (address, length, protection, flags, fd, offset), address, length, flags,
                    MURN_REAL(mmap64)(address, length, protection, flags, fd, offset))
