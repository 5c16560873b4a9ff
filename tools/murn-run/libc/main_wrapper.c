/* SPDX-License-Identifier: MIT */
/*
 * Where faults start and end: the program's main is run by a wrapper of
 * ours, handed to the C library's __libc_start_main in its place, which
 * tells when main starts and when it returns; exit tells when the program
 * ends otherwise. PowerPC's start-up passes main inside a structure.
 */
#define _GNU_SOURCE
#include <link.h>
#include <stdlib.h>

#include "interposer.h"
#include "real_functions.h"

static void (*murn_real_exit)(int);

MURN_LIBC_EXPORT void exit(int status) {
    murn_libc_main_ends();
    MURN_REAL(exit)(status);
    __builtin_unreachable();
}

#if defined(__powerpc__)

struct startup_info {
    void *sda_base;
    int (*main)(int, char **, char **, void *);
    int (*init)(int, char **, char **, void *);
    void (*fini)(void);
};

static int (*murn_real___libc_start_main)(int, char **, char **, ElfW(auxv_t) *, void (*)(void),
                                          struct startup_info *, char **);
static struct startup_info program;

static int main_of_ours(int argc, char **argv, char **envp, void *auxv) {
    murn_libc_main_starts();
    const int status = program.main(argc, argv, envp, auxv);
    murn_libc_main_ends();
    return status;
}

MURN_LIBC_EXPORT int __libc_start_main(int argc, char **argv, char **envp, ElfW(auxv_t) *auxv,
                                       void (*rtld_fini)(void), struct startup_info *info, char **stack) {
    program = *info;
    struct startup_info ours = program;
    ours.main = main_of_ours;
    return MURN_REAL(__libc_start_main)(argc, argv, envp, auxv, rtld_fini, &ours, stack);
}

#else

typedef int (*main_fn)(int, char **, char **);

static int (*murn_real___libc_start_main)(main_fn, int, char **, void (*)(void), void (*)(void), void (*)(void),
                                          void *);
static main_fn program_main;

static int main_of_ours(int argc, char **argv, char **envp) {
    murn_libc_main_starts();
    const int status = program_main(argc, argv, envp);
    murn_libc_main_ends();
    return status;
}

MURN_LIBC_EXPORT int __libc_start_main(main_fn main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                                       void (*rtld_fini)(void), void *stack_end) {
    program_main = main;
    return MURN_REAL(__libc_start_main)(main_of_ours, argc, argv, init, fini, rtld_fini, stack_end);
}

#endif
