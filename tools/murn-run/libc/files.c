/* SPDX-License-Identifier: MIT */
/*
 * The files family, with the variants builds call instead: the 64-bit
 * offset ones (open64, pread64, lseek64, stat64, ...), the fortified ones
 * (__open_2, __read_chk, __pread_chk, ...) and the stat entries of programs
 * built against a C library before 2.33 (__xstat, __fxstatat, ...). A
 * failure returns -1 (NULL for opendir and readdir) with errno set. close
 * fails after closing the descriptor, as Linux does whatever close reports.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "interposer.h"
#include "io_vectors.h"
#include "real_functions.h"

/* Declared by the C library's headers only for fortified or old builds. */
int __open_2(const char *path, int flags);
/* These _2 forms take no mode: the fortified headers call them for an open with two arguments, and
   the C library's own definition stops the program if flags would then need a mode. */
int __open64_2(const char *path, int flags);
int __openat_2(int dir, const char *path, int flags);
int __openat64_2(int dir, const char *path, int flags);
/* The last parameter, size, is the room in buffer as the compiler knows it. The C library's
   definition compares count with it and aborts the program when count is larger. */
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size);
ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t size);
ssize_t __pread64_chk(int fd, void *buffer, size_t count, off64_t offset, size_t size);
/* version tells which layout of struct stat the program was compiled for. The interposers below
   take it to match the old signature, then drop it and call the plain stat, lstat, fstat or
   fstatat. */
int __xstat(int version, const char *path, struct stat *st);
int __xstat64(int version, const char *path, struct stat64 *st);
int __lxstat(int version, const char *path, struct stat *st);
int __lxstat64(int version, const char *path, struct stat64 *st);
int __fxstat(int version, int fd, struct stat *st);
int __fxstat64(int version, int fd, struct stat64 *st);
int __fxstatat(int version, int dir, const char *path, struct stat *st, int flags);
int __fxstatat64(int version, int dir, const char *path, struct stat64 *st, int flags);

/* The slots hold the C library's own definitions and are named murn_real_ plus the symbol, so
   __open_2 gives murn_real___open_2. They start out null, being static. open's type keeps the
   "..." because a variadic function has to be called through a variadic type. */
static int (*murn_real_open)(const char *, int, ...);
/* The variants have slots of their own although they share one FIP with the plain function. Where
   off_t is 32 bits wide, pread and pread64 take different arguments and stat and stat64 fill
   different structures, so a call that goes through must reach the very symbol the program called. */
static int (*murn_real_open64)(const char *, int, ...);
static int (*murn_real___open_2)(const char *, int);
static int (*murn_real___open64_2)(const char *, int);
static int (*murn_real_openat)(int, const char *, int, ...);
static int (*murn_real_openat64)(int, const char *, int, ...);
static int (*murn_real___openat_2)(int, const char *, int);
static int (*murn_real___openat64_2)(int, const char *, int);
static int (*murn_real_creat)(const char *, mode_t);
static int (*murn_real_creat64)(const char *, mode_t);
static int (*murn_real_close)(int);
static ssize_t (*murn_real_read)(int, void *, size_t);
/* Called with size as well, so that the C library's overflow check still runs when the call comes
   through here. */
static ssize_t (*murn_real___read_chk)(int, void *, size_t, size_t);
static ssize_t (*murn_real_pread)(int, void *, size_t, off_t);
static ssize_t (*murn_real_pread64)(int, void *, size_t, off64_t);
static ssize_t (*murn_real___pread_chk)(int, void *, size_t, off_t, size_t);
static ssize_t (*murn_real___pread64_chk)(int, void *, size_t, off64_t, size_t);
static ssize_t (*murn_real_readv)(int, const struct iovec *, int);
static ssize_t (*murn_real_write)(int, const void *, size_t);
static ssize_t (*murn_real_pwrite)(int, const void *, size_t, off_t);
static ssize_t (*murn_real_pwrite64)(int, const void *, size_t, off64_t);
static ssize_t (*murn_real_writev)(int, const struct iovec *, int);
static off_t (*murn_real_lseek)(int, off_t, int);
static off64_t (*murn_real_lseek64)(int, off64_t, int);
static int (*murn_real_fsync)(int);
static int (*murn_real_fdatasync)(int);
static int (*murn_real_ftruncate)(int, off_t);
static int (*murn_real_ftruncate64)(int, off64_t);
static int (*murn_real_rename)(const char *, const char *);
static int (*murn_real_renameat)(int, const char *, int, const char *);
static int (*murn_real_unlink)(const char *);
static int (*murn_real_unlinkat)(int, const char *, int);
static int (*murn_real_mkdir)(const char *, mode_t);
static int (*murn_real_rmdir)(const char *);
/* The __xstat entries have no slots: __xstat and stat share this one, __xstat64 and stat64 the
   next, and the lstat, fstat and fstatat families follow the same pattern. */
static int (*murn_real_stat)(const char *, struct stat *);
static int (*murn_real_stat64)(const char *, struct stat64 *);
static int (*murn_real_lstat)(const char *, struct stat *);
static int (*murn_real_lstat64)(const char *, struct stat64 *);
static int (*murn_real_fstat)(int, struct stat *);
static int (*murn_real_fstat64)(int, struct stat64 *);
static int (*murn_real_fstatat)(int, const char *, struct stat *, int);
static int (*murn_real_fstatat64)(int, const char *, struct stat64 *, int);
static DIR *(*murn_real_opendir)(const char *);
static struct dirent *(*murn_real_readdir)(DIR *);
static struct dirent64 *(*murn_real_readdir64)(DIR *);

/* ---- open, openat, creat ------------------------------------------------- */

/* The mode argument, which the call passes only when it may create. */
#define MODE_OF(flags, last)                                   \
    mode_t mode = 0;                                           \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) { \
        va_list more;                                          \
        va_start(more, last);                                  \
        mode = (mode_t)va_arg(more, int);                      \
        va_end(more);                                          \
    }

/* The armed path of both open and open64; real says which of the two runs. It is written out
   because MURN_LIBC_INTERPOSE passes on a fixed parameter list and could not fetch the optional
   mode. The last parameter has to be called caller, the name MURN_LIBC_CALL uses in its body.
   noinline keeps this work out of the disarmed path. */
static __attribute__((noinline)) int faulted_open(int (*real)(const char *, int, ...), const char *path, int flags,
                                                  mode_t mode, const void *caller) {
    /* The call to real is handed over as an expression, which the macro places after the decision.
       A failed open therefore creates no file and takes up no descriptor: it sets errno and
       returns -1. */
    MURN_LIBC_CALL(open, int, -1, path, flags, mode, real(path, flags, mode));
}

MURN_LIBC_EXPORT int open(const char *path, int flags, ...) {
    /* Declares mode and reads it from the variable arguments, which has to happen in the variadic
       function itself. Without a creating flag no third argument need exist, so none is read and
       mode stays 0. O_TMPFILE is compared as a whole because it contains the O_DIRECTORY bit: for
       O_RDONLY | O_DIRECTORY the masked value is nonzero but differs from O_TMPFILE, so mode is
       rightly left alone. */
    MODE_OF(flags, flags)
    if (MURN_LIBC_ARMED(open)) {
        /* The return address is taken here because inside faulted_open it would point into this
           library, and the decision whether the call may fail depends on who called open. */
        return faulted_open(MURN_REAL(open), path, flags, mode, MURN_LIBC_CALLER);
    }
    /* mode is passed even if the program gave none. It is 0 then, and the C library looks at it
       just for flags that create a file. */
    return MURN_REAL(open)(path, flags, mode);
}

MURN_LIBC_EXPORT int open64(const char *path, int flags, ...) {
    MODE_OF(flags, flags)
    if (MURN_LIBC_ARMED(open)) {
        /* Arming the one FIP open faults open64 too; what differs is the real function that runs
           when the call goes through. */
        return faulted_open(MURN_REAL(open64), path, flags, mode, MURN_LIBC_CALLER);
    }
    return MURN_REAL(open64)(path, flags, mode);
}

/* The FIP gets 0 as its third argument, where open gives the mode. The macro takes the parameters
   twice, once with types to declare the functions and once as bare names to pass them on, since
   the faulted_ function it generates has caller in front of them. */
MURN_LIBC_INTERPOSE(int, -1, __open_2, open, (const char *path, int flags), (path, flags), path, flags, 0,
                    MURN_REAL(__open_2)(path, flags))
MURN_LIBC_INTERPOSE(int, -1, __open64_2, open, (const char *path, int flags), (path, flags), path, flags, 0,
                    MURN_REAL(__open64_2)(path, flags))

static __attribute__((noinline)) int faulted_openat(int (*real)(int, const char *, int, ...), int dir,
                                                    const char *path, int flags, mode_t mode, const void *caller) {
    /* openat has four arguments and the FIP takes three, so mode reaches the real call but not the
       FIP. dir is converted to uintptr_t with its sign extended: AT_FDCWD, which is -100, arrives
       as 0xffffffffffffff9c where pointers have 64 bits. */
    MURN_LIBC_CALL(openat, int, -1, dir, path, flags, real(dir, path, flags, mode));
}

MURN_LIBC_EXPORT int openat(int dir, const char *path, int flags, ...) {
    /* The second argument names the last fixed parameter, which va_start needs; here, as in open,
       that is flags. */
    MODE_OF(flags, flags)
    if (MURN_LIBC_ARMED(openat)) {
        return faulted_openat(MURN_REAL(openat), dir, path, flags, mode, MURN_LIBC_CALLER);
    }
    return MURN_REAL(openat)(dir, path, flags, mode);
}

MURN_LIBC_EXPORT int openat64(int dir, const char *path, int flags, ...) {
    MODE_OF(flags, flags)
    if (MURN_LIBC_ARMED(openat)) {
        /* Shares the armed flag and the FIP with openat, and hands over openat64's own definition
           for the call that goes through. */
        return faulted_openat(MURN_REAL(openat64), dir, path, flags, mode, MURN_LIBC_CALLER);
    }
    return MURN_REAL(openat64)(dir, path, flags, mode);
}

/* The FIP sees dir, path and flags in the same places as for openat, so a condition on its
   arguments holds for both forms. */
MURN_LIBC_INTERPOSE(int, -1, __openat_2, openat, (int dir, const char *path, int flags), (dir, path, flags), dir,
                    path, flags, MURN_REAL(__openat_2)(dir, path, flags))
MURN_LIBC_INTERPOSE(int, -1, __openat64_2, openat, (int dir, const char *path, int flags), (dir, path, flags), dir,
                    path, flags, MURN_REAL(__openat64_2)(dir, path, flags))
MURN_LIBC_INTERPOSE(int, -1, creat, creat, (const char *path, mode_t mode), (path, mode), path, mode, 0,
                    MURN_REAL(creat)(path, mode))
MURN_LIBC_INTERPOSE(int, -1, creat64, creat, (const char *path, mode_t mode), (path, mode), path, mode, 0,
                    MURN_REAL(creat64)(path, mode))

/* ---- close ---------------------------------------------------------------- */

static __attribute__((noinline)) int faulted_close(int fd, const void *caller) {
    /* Does by hand what MURN_LIBC_CALL does, because that macro returns a failure without making
       the real call. Here this would leave the descriptor open, and a program that rightly does
       not repeat a failed close would leak it. */
    struct murn_libc_call call;
    /* The two zeros after caller say that close transfers no bytes, so a short action is turned
       into a failure and anything other than MURN_LIBC_REAL can be handled in one branch. */
    if (murn_libc_begin(MURN_LIBC_close, (uintptr_t)fd, 0, 0, caller, 0, 0, &call) != MURN_LIBC_REAL) {
        /* The result is dropped, since the program is told of the chosen error either way. For
           close(7) failing with EIO, descriptor 7 is gone, the result is -1 and errno is EIO. */
        MURN_REAL(close)(fd);
        /* Set after the real close, which may change errno itself. */
        errno = call.error;
        return -1;
    }
    const int result = MURN_REAL(close)(fd);
    /* Pairs with a decision of MURN_LIBC_REAL, so the failing branch above leaves it out. It keeps
       errno, so the reason of a close that really failed still reaches the program. */
    murn_libc_end(&call);
    return result;
}

/* Another thread may get the same descriptor number as soon as the real close has run, so the
   program must not close fd again, even after a -1 from here. */
MURN_LIBC_EXPORT int close(int fd) {
    if (MURN_LIBC_ARMED(close)) {
        return faulted_close(fd, MURN_LIBC_CALLER);
    }
    return MURN_REAL(close)(fd);
}

/* ---- read, pread, write, pwrite ------------------------------------------ */

MURN_LIBC_INTERPOSE_TRANSFER(read, read, (int fd, void *buffer, size_t count), (fd, buffer, count), fd, buffer, count,
                    MURN_REAL(read)(fd, buffer, count))
MURN_LIBC_INTERPOSE_TRANSFER(__read_chk, read, (int fd, void *buffer, size_t count, size_t size), (fd, buffer, count, size),
                    fd, buffer, count, MURN_REAL(__read_chk)(fd, buffer, count, size))
MURN_LIBC_INTERPOSE_TRANSFER(pread, pread, (int fd, void *buffer, size_t count, off_t offset), (fd, buffer, count, offset),
                    fd, buffer, count, MURN_REAL(pread)(fd, buffer, count, offset))
MURN_LIBC_INTERPOSE_TRANSFER(pread64, pread, (int fd, void *buffer, size_t count, off64_t offset),
                    (fd, buffer, count, offset), fd, buffer, count, MURN_REAL(pread64)(fd, buffer, count, offset))
MURN_LIBC_INTERPOSE_TRANSFER(__pread_chk, pread, (int fd, void *buffer, size_t count, off_t offset, size_t size),
                    (fd, buffer, count, offset, size), fd, buffer, count,
                    MURN_REAL(__pread_chk)(fd, buffer, count, offset, size))
MURN_LIBC_INTERPOSE_TRANSFER(__pread64_chk, pread, (int fd, void *buffer, size_t count, off64_t offset, size_t size),
                    (fd, buffer, count, offset, size), fd, buffer, count,
                    MURN_REAL(__pread64_chk)(fd, buffer, count, offset, size))
MURN_LIBC_INTERPOSE_TRANSFER(write, write, (int fd, const void *buffer, size_t count), (fd, buffer, count), fd, buffer,
                    count, MURN_REAL(write)(fd, buffer, count))
MURN_LIBC_INTERPOSE_TRANSFER(pwrite, pwrite, (int fd, const void *buffer, size_t count, off_t offset),
                    (fd, buffer, count, offset), fd, buffer, count, MURN_REAL(pwrite)(fd, buffer, count, offset))
MURN_LIBC_INTERPOSE_TRANSFER(pwrite64, pwrite, (int fd, const void *buffer, size_t count, off64_t offset),
                    (fd, buffer, count, offset), fd, buffer, count, MURN_REAL(pwrite64)(fd, buffer, count, offset))

/* ---- readv, writev ------------------------------------------------------ */

static __attribute__((noinline)) ssize_t faulted_vector(enum murn_libc_function function,
                                                        ssize_t (*real)(int, const struct iovec *, int), int fd,
                                                        const struct iovec *vector, int count, const void *caller) {
    /* Decides whether the entries may be looked at. With a count that is not usable, the call is
       announced as one that transfers nothing, with 0 bytes asked, and vector is not read here; if
       it goes through, the C library gets the bad count and judges it itself. */
    const int usable = murn_libc_vector_usable(count);
    struct murn_libc_call call;
    /* The FIP sees the address of the iovec array and the number of entries, not a buffer and a
       byte count as for read and write. The byte total goes in separately, as what a short
       transfer is measured against. */
    switch (murn_libc_begin(function, (uintptr_t)fd, (uintptr_t)vector, (uintptr_t)count, caller, usable,
                            usable ? murn_libc_vector_bytes(vector, count) : 0, &call)) {
    case MURN_LIBC_FAIL:
        errno = call.error;
        return -1;
    case MURN_LIBC_SHORT: {
        /* The program's array is const and stays as it is, so the shortened list is built in this
           copy, which lives until the real call returns. MURN_LIBC_SHORT comes just for a
           transfer, hence after count was found usable. */
        struct iovec cut[MURN_LIBC_VECTOR_MAX];
        /* murn_libc_vector_cut runs first, being an argument: it fills cut and its result becomes
           the entry count. The real call may still move fewer bytes than call.bytes, or fail with
           its own errno, and its result is returned unchanged. As in MURN_LIBC_TRANSFER,
           murn_libc_end is not called after a short transfer. */
        return real(fd, cut, murn_libc_vector_cut(vector, count, call.bytes, cut));
    }
    case MURN_LIBC_REAL:
        break;
    }
    /* Uses the program's own vector and count, so a call that is not faulted behaves as it would
       without the interposer. */
    const ssize_t result = real(fd, vector, count);
    murn_libc_end(&call);
    return result;
}

MURN_LIBC_EXPORT ssize_t readv(int fd, const struct iovec *vector, int count) {
    if (MURN_LIBC_ARMED(readv)) {
        /* The enum value has to name the same function as the armed flag tested above, as it tells
           murn_libc_begin which FIP to evaluate. readv and writev have the same signature, which
           lets them share faulted_vector. */
        return faulted_vector(MURN_LIBC_readv, MURN_REAL(readv), fd, vector, count, MURN_LIBC_CALLER);
    }
    return MURN_REAL(readv)(fd, vector, count);
}

MURN_LIBC_EXPORT ssize_t writev(int fd, const struct iovec *vector, int count) {
    if (MURN_LIBC_ARMED(writev)) {
        /* A short writev is a real partial write: data does go out and the result is the C
           library's count, so the program has to send the rest itself. */
        return faulted_vector(MURN_LIBC_writev, MURN_REAL(writev), fd, vector, count, MURN_LIBC_CALLER);
    }
    return MURN_REAL(writev)(fd, vector, count);
}

/* ---- the rest: a result of -1, or NULL -------------------------------- */

MURN_LIBC_INTERPOSE(off_t, -1, lseek, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), fd, offset,
                    whence, MURN_REAL(lseek)(fd, offset, whence))
MURN_LIBC_INTERPOSE(off64_t, -1, lseek64, lseek, (int fd, off64_t offset, int whence), (fd, offset, whence), fd,
                    offset, whence, MURN_REAL(lseek64)(fd, offset, whence))
MURN_LIBC_INTERPOSE(int, -1, fsync, fsync, (int fd), (fd), fd, 0, 0, MURN_REAL(fsync)(fd))
MURN_LIBC_INTERPOSE(int, -1, fdatasync, fdatasync, (int fd), (fd), fd, 0, 0, MURN_REAL(fdatasync)(fd))
MURN_LIBC_INTERPOSE(int, -1, ftruncate, ftruncate, (int fd, off_t length), (fd, length), fd, length, 0,
                    MURN_REAL(ftruncate)(fd, length))
MURN_LIBC_INTERPOSE(int, -1, ftruncate64, ftruncate, (int fd, off64_t length), (fd, length), fd, length, 0,
                    MURN_REAL(ftruncate64)(fd, length))
MURN_LIBC_INTERPOSE(int, -1, rename, rename, (const char *from, const char *to), (from, to), from, to, 0,
                    MURN_REAL(rename)(from, to))
MURN_LIBC_INTERPOSE(int, -1, renameat, renameat, (int from_dir, const char *from, int to_dir, const char *to),
                    (from_dir, from, to_dir, to), from_dir, from, to_dir,
                    MURN_REAL(renameat)(from_dir, from, to_dir, to))
MURN_LIBC_INTERPOSE(int, -1, unlink, unlink, (const char *path), (path), path, 0, 0, MURN_REAL(unlink)(path))
MURN_LIBC_INTERPOSE(int, -1, unlinkat, unlinkat, (int dir, const char *path, int flags), (dir, path, flags), dir,
                    path, flags, MURN_REAL(unlinkat)(dir, path, flags))
MURN_LIBC_INTERPOSE(int, -1, mkdir, mkdir, (const char *path, mode_t mode), (path, mode), path, mode, 0,
                    MURN_REAL(mkdir)(path, mode))
MURN_LIBC_INTERPOSE(int, -1, rmdir, rmdir, (const char *path), (path), path, 0, 0, MURN_REAL(rmdir)(path))

MURN_LIBC_INTERPOSE(int, -1, stat, stat, (const char *path, struct stat *st), (path, st), path, st, 0,
                    MURN_REAL(stat)(path, st))
MURN_LIBC_INTERPOSE(int, -1, stat64, stat, (const char *path, struct stat64 *st), (path, st), path, st, 0,
                    MURN_REAL(stat64)(path, st))
MURN_LIBC_INTERPOSE(int, -1, __xstat, stat, (int version, const char *path, struct stat *st), (version, path, st),
                    path, st, 0, ((void)version, MURN_REAL(stat)(path, st)))
MURN_LIBC_INTERPOSE(int, -1, __xstat64, stat, (int version, const char *path, struct stat64 *st),
                    (version, path, st), path, st, 0, ((void)version, MURN_REAL(stat64)(path, st)))
MURN_LIBC_INTERPOSE(int, -1, lstat, lstat, (const char *path, struct stat *st), (path, st), path, st, 0,
                    MURN_REAL(lstat)(path, st))
MURN_LIBC_INTERPOSE(int, -1, lstat64, lstat, (const char *path, struct stat64 *st), (path, st), path, st, 0,
                    MURN_REAL(lstat64)(path, st))
MURN_LIBC_INTERPOSE(int, -1, __lxstat, lstat, (int version, const char *path, struct stat *st), (version, path, st),
                    path, st, 0, ((void)version, MURN_REAL(lstat)(path, st)))
MURN_LIBC_INTERPOSE(int, -1, __lxstat64, lstat, (int version, const char *path, struct stat64 *st),
                    (version, path, st), path, st, 0, ((void)version, MURN_REAL(lstat64)(path, st)))
MURN_LIBC_INTERPOSE(int, -1, fstat, fstat, (int fd, struct stat *st), (fd, st), fd, st, 0, MURN_REAL(fstat)(fd, st))
MURN_LIBC_INTERPOSE(int, -1, fstat64, fstat, (int fd, struct stat64 *st), (fd, st), fd, st, 0,
                    MURN_REAL(fstat64)(fd, st))
MURN_LIBC_INTERPOSE(int, -1, __fxstat, fstat, (int version, int fd, struct stat *st), (version, fd, st), fd, st, 0,
                    ((void)version, MURN_REAL(fstat)(fd, st)))
MURN_LIBC_INTERPOSE(int, -1, __fxstat64, fstat, (int version, int fd, struct stat64 *st), (version, fd, st), fd, st,
                    0, ((void)version, MURN_REAL(fstat64)(fd, st)))
MURN_LIBC_INTERPOSE(int, -1, fstatat, fstatat, (int dir, const char *path, struct stat *st, int flags),
                    (dir, path, st, flags), dir, path, st, MURN_REAL(fstatat)(dir, path, st, flags))
MURN_LIBC_INTERPOSE(int, -1, fstatat64, fstatat, (int dir, const char *path, struct stat64 *st, int flags),
                    (dir, path, st, flags), dir, path, st, MURN_REAL(fstatat64)(dir, path, st, flags))
MURN_LIBC_INTERPOSE(int, -1, __fxstatat, fstatat,
                    (int version, int dir, const char *path, struct stat *st, int flags),
                    (version, dir, path, st, flags), dir, path, st,
                    ((void)version, MURN_REAL(fstatat)(dir, path, st, flags)))
MURN_LIBC_INTERPOSE(int, -1, __fxstatat64, fstatat,
                    (int version, int dir, const char *path, struct stat64 *st, int flags),
                    (version, dir, path, st, flags), dir, path, st,
                    ((void)version, MURN_REAL(fstatat64)(dir, path, st, flags)))

MURN_LIBC_INTERPOSE(DIR *, NULL, opendir, opendir, (const char *path), (path), path, 0, 0, MURN_REAL(opendir)(path))
MURN_LIBC_INTERPOSE(struct dirent *, NULL, readdir, readdir, (DIR *dir), (dir), dir, 0, 0, MURN_REAL(readdir)(dir))
MURN_LIBC_INTERPOSE(struct dirent64 *, NULL, readdir64, readdir, (DIR *dir), (dir), dir, 0, 0,
                    MURN_REAL(readdir64)(dir))
