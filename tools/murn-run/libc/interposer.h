/* SPDX-License-Identifier: MIT */
/*
 * What every interposer of libmurn_libc.so shares: its FIP's armed flag (the
 * whole cost of a call while nothing of it is armed: one load and a branch),
 * the C library's own definition it calls (real_functions.h), and, when the
 * FIP is armed, the question whether this call fails.
 *
 * An armed call asks murn_libc_begin, which
 *  - lets the call through untouched when it comes from murn's own objects or
 *    the dynamic loader (directly, or from inside a call of theirs), before
 *    main or after exit (unless MURN_LIBC_STARTUP=1), or when the function is
 *    not in MURN_LIBC's list;
 *  - otherwise evaluates the FIP with the call's first three arguments as
 *    arg1..arg3 and the caller's address as arg4, and tells what the call
 *    does: the real call (MURN_LIBC_REAL, then murn_libc_end), a failure
 *    with call->error (MURN_LIBC_FAIL) or a transfer of call->bytes only
 *    (MURN_LIBC_SHORT).
 */
#ifndef MURN_LIBC_INTERPOSER_H
#define MURN_LIBC_INTERPOSER_H

#include <stddef.h>
#include <stdint.h>

#include "murn.h"
#include "tools/common/libc_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MURN_LIBC_EXPORT __attribute__((visibility("default")))

#define MURN_LIBC_RECORD_(name, family, error) FIP_EXTERN(libc, name);
MURN_LIBC_FUNCTIONS(MURN_LIBC_RECORD_)
#undef MURN_LIBC_RECORD_

#define MURN_LIBC_ARMED(name) \
    __builtin_expect(__atomic_load_n(&fip_entry_libc_##name.enabled, __ATOMIC_RELAXED) != 0, 0)

/* Where the interposer was called from: read in the interposer itself. */
#define MURN_LIBC_CALLER __builtin_return_address(0)

enum murn_libc_decision { MURN_LIBC_REAL, MURN_LIBC_FAIL, MURN_LIBC_SHORT };

struct murn_libc_call {
    int guarded;        /* the real call runs as murn's own: its nested calls pass */
    int error;          /* MURN_LIBC_FAIL: the errno value */
    int chosen;         /* the error is the action's (errno=, eintr), not the table's */
    size_t bytes;       /* MURN_LIBC_SHORT: what the call transfers, at least 1 */
};

/* `asked`: the bytes a transfer asks for; transfer 0 for a function that
 * transfers none (action=short then fails it as action=fail does). */
enum murn_libc_decision murn_libc_begin(enum murn_libc_function function, uintptr_t arg1, uintptr_t arg2,
                                        uintptr_t arg3, const void *caller, int transfer, size_t asked,
                                        struct murn_libc_call *call);

/* After the real call of MURN_LIBC_REAL; keeps errno. */
void murn_libc_end(const struct murn_libc_call *call);

/* The start routine and argument a new thread runs: a thread that murn's own
 * objects start (the console's) runs as murn's own, never faulted. May
 * replace *start and *arg; returns the block to release if the thread is not
 * created, or NULL. */
void *murn_libc_thread_start(const void *caller, void *(**start)(void *), void **arg);
void murn_libc_thread_not_started(void *block);

/* The program's main is about to run (main_wrapper.c) or has returned, or
 * the program called exit: faults start and end there. */
void murn_libc_main_starts(void);
void murn_libc_main_ends(void);

/* The body of a faulted call (the caller's address in `caller`): `failed`
 * with errno, or the real call. Needs <errno.h>. */
#define MURN_LIBC_CALL(name, type, failed, a1, a2, a3, real_call)                                              \
    do {                                                                                                     \
        struct murn_libc_call call_;                                                                         \
        if (murn_libc_begin(MURN_LIBC_##name, (uintptr_t)(a1), (uintptr_t)(a2), (uintptr_t)(a3), caller, 0, 0, \
                            &call_) != MURN_LIBC_REAL) {                                                     \
            errno = call_.error;                                                                             \
            return failed;                                                                                   \
        }                                                                                                    \
        type result_ = (real_call);                                                                          \
        murn_libc_end(&call_);                                                                               \
        return result_;                                                                                      \
    } while (0)

/* The same for a transfer of `count` bytes (a variable, which a short
 * transfer lowers before the real call), failing with -1. */
#define MURN_LIBC_TRANSFER(name, a1, a2, a3, count, real_call)                                                  \
    do {                                                                                                     \
        struct murn_libc_call call_;                                                                         \
        switch (murn_libc_begin(MURN_LIBC_##name, (uintptr_t)(a1), (uintptr_t)(a2), (uintptr_t)(a3), caller, 1, \
                                (count), &call_)) {                                                          \
        case MURN_LIBC_FAIL:                                                                                 \
            errno = call_.error;                                                                             \
            return -1;                                                                                       \
        case MURN_LIBC_SHORT:                                                                                \
            (count) = call_.bytes;                                                                           \
            return (real_call);                                                                              \
        case MURN_LIBC_REAL:                                                                                 \
            break;                                                                                           \
        }                                                                                                    \
        const ssize_t result_ = (real_call);                                                                 \
        murn_libc_end(&call_);                                                                               \
        return result_;                                                                                      \
    } while (0)

#define MURN_LIBC_WORDS_(...) __VA_ARGS__

/* An interposer of `sym` (parameters `params`, their names `args`) for FIP
 * `fip`: disarmed, `real_call`; armed, the same through MURN_LIBC_CALL in a
 * function of its own, out of the disarmed path. */
#define MURN_LIBC_INTERPOSE(type, failed, sym, fip, params, args, a1, a2, a3, real_call)                     \
    static __attribute__((noinline)) type faulted_##sym(const void *caller, MURN_LIBC_WORDS_ params) {      \
        MURN_LIBC_CALL(fip, type, failed, a1, a2, a3, real_call);                                          \
    }                                                                                                      \
    MURN_LIBC_EXPORT type sym params {                                                                     \
        if (MURN_LIBC_ARMED(fip)) {                                                                        \
            return faulted_##sym(MURN_LIBC_CALLER, MURN_LIBC_WORDS_ args);                                 \
        }                                                                                                  \
        return real_call;                                                                                  \
    }

/* The same for a transfer of `count` bytes from or to `buffer` on `fd`,
 * through MURN_LIBC_TRANSFER. */
#define MURN_LIBC_INTERPOSE_TRANSFER(sym, fip, params, args, fd, buffer, count, real_call)                 \
    static __attribute__((noinline)) ssize_t faulted_##sym(const void *caller, MURN_LIBC_WORDS_ params) { \
        MURN_LIBC_TRANSFER(fip, fd, buffer, count, count, real_call);                                  \
    }                                                                                                  \
    MURN_LIBC_EXPORT ssize_t sym params {                                                              \
        if (MURN_LIBC_ARMED(fip)) {                                                                    \
            return faulted_##sym(MURN_LIBC_CALLER, MURN_LIBC_WORDS_ args);                             \
        }                                                                                              \
        return real_call;                                                                              \
    }

#ifdef __cplusplus
}
#endif

#endif /* MURN_LIBC_INTERPOSER_H */
