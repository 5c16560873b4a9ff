/* SPDX-License-Identifier: MIT */
/*
 * The stdio family, with fopen64, freopen64, fseeko(64), ftello(64) and the
 * fortified __fread_chk and __fgets_chk. A failure returns the function's
 * error value with errno set and, for a call on a stream, the stream's error
 * indicator set, as a failing write(2) or read(2) under it would leave it.
 * fclose and freopen fail after closing the stream, as they do when a flush
 * fails. A short fread reads fewer items and then meets the end of file (a
 * file cut short); a short fwrite writes fewer items and sets the error
 * indicator with ENOSPC (stdio writes a whole count unless an error stops it).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <sys/types.h>

#include "interposer.h"
#include "real_functions.h"

/* Puts a faultable front before the C library's stream functions. An exported function tests
   whether its FIP is armed and, if not, goes straight to the real definition through MURN_REAL. If
   armed, it passes its arguments and its caller to a separate faulted body, which asks
   murn_libc_begin for the outcome. Only the real outcome reaches murn_libc_end; a failed or short
   call returns before it. The 64-bit and fortified variants share the FIP of the plain function,
   yet each calls its own real definition. */
size_t __fread_chk(void *buffer, size_t size_of_buffer, size_t size, size_t count, FILE *stream);
char *__fgets_chk(char *buffer, size_t size_of_buffer, int count, FILE *stream);

/* MURN_REAL(sym) pastes murn_real_ and the function's name to reach one of these pointers, takes
   the result's type from it and looks the same name up. A newly interposed function therefore
   needs a pointer here with its exact signature. They start null and are filled at first use. */
static FILE *(*murn_real_fopen)(const char *, const char *);
static FILE *(*murn_real_fopen64)(const char *, const char *);
static FILE *(*murn_real_fdopen)(int, const char *);
static FILE *(*murn_real_freopen)(const char *, const char *, FILE *);
static FILE *(*murn_real_freopen64)(const char *, const char *, FILE *);
static int (*murn_real_fclose)(FILE *);
static size_t (*murn_real_fread)(void *, size_t, size_t, FILE *);
/* The three underscores are the prefix's last one followed by the two that begin __fread_chk. */
static size_t (*murn_real___fread_chk)(void *, size_t, size_t, size_t, FILE *);
static size_t (*murn_real_fwrite)(const void *, size_t, size_t, FILE *);
static char *(*murn_real_fgets)(char *, int, FILE *);
static char *(*murn_real___fgets_chk)(char *, size_t, int, FILE *);
static int (*murn_real_fputs)(const char *, FILE *);
static int (*murn_real_fflush)(FILE *);
static int (*murn_real_fseek)(FILE *, long, int);
static int (*murn_real_fseeko)(FILE *, off_t, int);
static int (*murn_real_fseeko64)(FILE *, off64_t, int);
static long (*murn_real_ftell)(FILE *);
static off_t (*murn_real_ftello)(FILE *);
static off64_t (*murn_real_ftello64)(FILE *);

/* The stream's indicators, as glibc's stdio keeps them. */
static void set_indicator(FILE *stream, int flag) {
    /* fflush(NULL) is a valid call that flushes every output stream, so a faulted one has no
       single stream to mark. */
    if (stream != NULL) {
        flockfile(stream);
        /* The flags word holds other state of the stream too. Without the lock, this read and
           write back could lose a bit that another thread changes in between. */
        stream->_flags |= flag;
        funlockfile(stream);
    }
}

/* The body of a faulted call on `stream` that fails with `failed`. */
#define STREAM_CALL(name, type, failed, stream, a2, a3, real_call)                                       \
    do {                                                                                               \
        struct murn_libc_call call;                                                                    \
        if (murn_libc_begin(MURN_LIBC_##name, (uintptr_t)(stream), (uintptr_t)(a2), (uintptr_t)(a3), caller, 0, \
                            0, &call) != MURN_LIBC_REAL) {                                             \
            set_indicator(stream, _IO_ERR_SEEN);                                                       \
            errno = call.error;                                                                        \
            return failed;                                                                             \
        }                                                                                              \
        type result = (real_call);                                                                     \
        murn_libc_end(&call);                                                                          \
        return result;                                                                                 \
    } while (0)

/* ---- opening -------------------------------------------------------------- */

MURN_LIBC_INTERPOSE(FILE *, NULL, fopen, fopen, (const char *path, const char *mode), (path, mode), path, mode, 0,
                    MURN_REAL(fopen)(path, mode))
MURN_LIBC_INTERPOSE(FILE *, NULL, fopen64, fopen, (const char *path, const char *mode), (path, mode), path, mode, 0,
                    MURN_REAL(fopen64)(path, mode))
MURN_LIBC_INTERPOSE(FILE *, NULL, fdopen, fdopen, (int fd, const char *mode), (fd, mode), fd, mode, 0,
                    MURN_REAL(fdopen)(fd, mode))

static __attribute__((noinline)) FILE *faulted_freopen(FILE *(*real)(const char *, const char *, FILE *),
                                                       const char *path, const char *mode, FILE *stream,
                                                       const void *caller) {
    struct murn_libc_call call;
    /* Both freopen and freopen64 arrive here under the one freopen FIP, with `real` telling them
       apart. */
    if (murn_libc_begin(MURN_LIBC_freopen, (uintptr_t)path, (uintptr_t)mode, (uintptr_t)stream, caller, 0, 0,
                        &call) != MURN_LIBC_REAL) {
        /* The old stream is closed for real, so the program must not use it after the null result,
           just as after a genuine failure. */
        MURN_REAL(fclose)(stream);
        /* Set after the close, which may change errno itself. */
        errno = call.error;
        return NULL;
    }
    FILE *const result = real(path, mode, stream);
    murn_libc_end(&call);
    return result;
}

/* The caller is taken here, in the exported function, and handed down, because inside the faulted
   body the caller would be this function. */
MURN_LIBC_EXPORT FILE *freopen(const char *path, const char *mode, FILE *stream) {
    if (MURN_LIBC_ARMED(freopen)) {
        return faulted_freopen(MURN_REAL(freopen), path, mode, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(freopen)(path, mode, stream);
}

MURN_LIBC_EXPORT FILE *freopen64(const char *path, const char *mode, FILE *stream) {
    /* Tests the freopen FIP, so one arming covers both names. */
    if (MURN_LIBC_ARMED(freopen)) {
        return faulted_freopen(MURN_REAL(freopen64), path, mode, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(freopen64)(path, mode, stream);
}

static __attribute__((noinline)) int faulted_fclose(FILE *stream, const void *caller) {
    struct murn_libc_call call;
    if (murn_libc_begin(MURN_LIBC_fclose, (uintptr_t)stream, 0, 0, caller, 0, 0, &call) != MURN_LIBC_REAL) {
        /* The real close still flushes the buffer and releases the descriptor; only its result is
           dropped. A program that reacts to EOF by closing again would be using a dead stream, as
           with a real failure. */
        MURN_REAL(fclose)(stream);
        /* Comes after the real close so that the injected error is the one the program sees. */
        errno = call.error;
        return EOF;
    }
    const int result = MURN_REAL(fclose)(stream);
    murn_libc_end(&call);
    return result;
}

MURN_LIBC_EXPORT int fclose(FILE *stream) {
    if (MURN_LIBC_ARMED(fclose)) {
        return faulted_fclose(stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fclose)(stream);
}

/* ---- fread, fwrite -------------------------------------------------------- */

/* The items of `size` bytes that a short transfer of `bytes` moves: at least one. */
static size_t short_items(size_t bytes, size_t size) {
    /* Rounds down to whole items: 10 bytes of 4-byte items give 2, while 3 bytes give 0, raised to
       1. The size must not be zero here; item_bytes gives 0 for that case, which stands for no
       short transfer. */
    const size_t items = bytes / size;
    return items > 0 ? items : 1;
}

/* count * size, or 0 (no short transfer) when it overflows. */
static size_t item_bytes(size_t size, size_t count) {
    /* Dividing first keeps the product from wrapping. With a 64-bit size_t and a size of 8, a
       count of 2^61 - 1 is multiplied, while 2^61 gives 0. */
    return size != 0 && count <= (size_t)-1 / size ? size * count : 0;
}

/* Serves fread and __fread_chk: exactly one of `plain` and `checked` is non-null, and
   size_of_buffer matters only to `checked`. */
static __attribute__((noinline)) size_t faulted_fread(size_t (*plain)(void *, size_t, size_t, FILE *),
                                                      size_t (*checked)(void *, size_t, size_t, size_t, FILE *),
                                                      void *buffer, size_t size_of_buffer, size_t size,
                                                      size_t count, FILE *stream, const void *caller) {
    struct murn_libc_call call;
    const size_t bytes = item_bytes(size, count);
    /* The `count > 1` argument reflects that a short transfer moves at least one item, so a single
       item could not be cut short. */
    switch (murn_libc_begin(MURN_LIBC_fread, (uintptr_t)buffer, size, count, caller, count > 1, bytes, &call)) {
    case MURN_LIBC_FAIL:
        /* The real function is not called, so the buffer and the stream's position stay as they
           were. */
        set_indicator(stream, _IO_ERR_SEEN);
        errno = call.error;
        return 0;
    case MURN_LIBC_SHORT: {
        /* If the call is to move 10 bytes of 4-byte items, 2 items are asked for and 8 bytes are
           read. */
        const size_t items = short_items(call.bytes, size);
        /* These are real data taken from the stream, and `moved` may be lower still if the file
           ends first. */
        const size_t moved = plain != NULL ? plain(buffer, size, items, stream)
                                           : checked(buffer, size_of_buffer, size, items, stream);
        /* Set after the read, so that feof tells the program why the count is low even though the
           file may hold more. errno is not set here, as an end of file is no error. */
        set_indicator(stream, _IO_EOF_SEEN);
        return moved;
    }
    case MURN_LIBC_REAL:
        break;
    }
    /* The untouched request, with the same choice between the two definitions as in the short
       case. */
    const size_t result =
        plain != NULL ? plain(buffer, size, count, stream) : checked(buffer, size_of_buffer, size, count, stream);
    murn_libc_end(&call);
    return result;
}

MURN_LIBC_EXPORT size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
    if (MURN_LIBC_ARMED(fread)) {
        /* The 0 fills the place of size_of_buffer, which the plain definition does not take. */
        return faulted_fread(MURN_REAL(fread), NULL, buffer, 0, size, count, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fread)(buffer, size, count, stream);
}

MURN_LIBC_EXPORT size_t __fread_chk(void *buffer, size_t size_of_buffer, size_t size, size_t count, FILE *stream) {
    if (MURN_LIBC_ARMED(fread)) {
        /* The buffer's size is passed through, so the real function's overflow check still applies
           to whatever count is read. */
        return faulted_fread(NULL, MURN_REAL(__fread_chk), buffer, size_of_buffer, size, count, stream,
                             MURN_LIBC_CALLER);
    }
    return MURN_REAL(__fread_chk)(buffer, size_of_buffer, size, count, stream);
}

static __attribute__((noinline)) size_t faulted_fwrite(const void *buffer, size_t size, size_t count, FILE *stream,
                                                       const void *caller) {
    struct murn_libc_call call;
    /* Takes the same shape as faulted_fread, but with one real definition to call it needs no
       choice of function. */
    switch (murn_libc_begin(MURN_LIBC_fwrite, (uintptr_t)buffer, size, count, caller, count > 1,
                            item_bytes(size, count), &call)) {
    case MURN_LIBC_FAIL:
        set_indicator(stream, _IO_ERR_SEEN);
        errno = call.error;
        return 0;
    case MURN_LIBC_SHORT: {
        /* The leading items really go to the stream, so output up to the cut can still reach the
           file. */
        const size_t moved = MURN_REAL(fwrite)(buffer, size, short_items(call.bytes, size), stream);
        set_indicator(stream, _IO_ERR_SEEN);
        /* Set after the real fwrite, which may change errno. This is a fixed value; call.error is
           used only for a full failure. */
        errno = ENOSPC;
        return moved;
    }
    case MURN_LIBC_REAL:
        break;
    }
    const size_t result = MURN_REAL(fwrite)(buffer, size, count, stream);
    murn_libc_end(&call);
    return result;
}

MURN_LIBC_EXPORT size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
    if (MURN_LIBC_ARMED(fwrite)) {
        return faulted_fwrite(buffer, size, count, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fwrite)(buffer, size, count, stream);
}

/* ---- lines, flushing, positions ------------------------------------------- */

static __attribute__((noinline)) char *faulted_fgets(char *buffer, int count, FILE *stream, const void *caller) {
    /* On a fault the macro returns before its last argument is evaluated, so no input is consumed
       and the buffer keeps its old contents. */
    STREAM_CALL(fgets, char *, NULL, stream, buffer, count, MURN_REAL(fgets)(buffer, count, stream));
}

MURN_LIBC_EXPORT char *fgets(char *buffer, int count, FILE *stream) {
    if (MURN_LIBC_ARMED(fgets)) {
        return faulted_fgets(buffer, count, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fgets)(buffer, count, stream);
}

static __attribute__((noinline)) char *faulted___fgets_chk(char *buffer, size_t size_of_buffer, int count,
                                                           FILE *stream, const void *caller) {
    /* The arguments given to the FIP are those of plain fgets, in the same order; size_of_buffer
       goes only to the real call. One arming thus sees both variants alike. */
    STREAM_CALL(fgets, char *, NULL, stream, buffer, count,
                MURN_REAL(__fgets_chk)(buffer, size_of_buffer, count, stream));
}

MURN_LIBC_EXPORT char *__fgets_chk(char *buffer, size_t size_of_buffer, int count, FILE *stream) {
    if (MURN_LIBC_ARMED(fgets)) {
        return faulted___fgets_chk(buffer, size_of_buffer, count, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(__fgets_chk)(buffer, size_of_buffer, count, stream);
}

static __attribute__((noinline)) int faulted_fputs(const char *text, FILE *stream, const void *caller) {
    /* EOF is the failure value, and none of the text enters the stream's buffer on a fault. */
    STREAM_CALL(fputs, int, EOF, stream, text, 0, MURN_REAL(fputs)(text, stream));
}

MURN_LIBC_EXPORT int fputs(const char *text, FILE *stream) {
    if (MURN_LIBC_ARMED(fputs)) {
        return faulted_fputs(text, stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fputs)(text, stream);
}

static __attribute__((noinline)) int faulted_fflush(FILE *stream, const void *caller) {
    /* A faulted flush leaves the buffered data in the stream, so a later flush or close can still
       write it. The stream may be null here, which set_indicator allows for. */
    STREAM_CALL(fflush, int, EOF, stream, 0, 0, MURN_REAL(fflush)(stream));
}

MURN_LIBC_EXPORT int fflush(FILE *stream) {
    if (MURN_LIBC_ARMED(fflush)) {
        return faulted_fflush(stream, MURN_LIBC_CALLER);
    }
    return MURN_REAL(fflush)(stream);
}

/* Of the two names, the first is the function defined and the second the FIP it answers to. fseeko
   and fseeko64 thus share fseek's, and the ftell variants below share ftell's, while each keeps
   its own offset type and real definition. */
MURN_LIBC_INTERPOSE(int, -1, fseek, fseek, (FILE *stream, long offset, int whence), (stream, offset, whence),
                    stream, offset, whence, MURN_REAL(fseek)(stream, offset, whence))
MURN_LIBC_INTERPOSE(int, -1, fseeko, fseek, (FILE *stream, off_t offset, int whence), (stream, offset, whence),
                    stream, offset, whence, MURN_REAL(fseeko)(stream, offset, whence))
MURN_LIBC_INTERPOSE(int, -1, fseeko64, fseek, (FILE *stream, off64_t offset, int whence), (stream, offset, whence),
                    stream, offset, whence, MURN_REAL(fseeko64)(stream, offset, whence))
MURN_LIBC_INTERPOSE(long, -1, ftell, ftell, (FILE *stream), (stream), stream, 0, 0, MURN_REAL(ftell)(stream))
MURN_LIBC_INTERPOSE(off_t, -1, ftello, ftell, (FILE *stream), (stream), stream, 0, 0, MURN_REAL(ftello)(stream))
MURN_LIBC_INTERPOSE(off64_t, -1, ftello64, ftell, (FILE *stream), (stream), stream, 0, 0,
                    MURN_REAL(ftello64)(stream))
