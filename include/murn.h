/* SPDX-License-Identifier: MIT */
/*
 * murn: fault injection points (FIPs) for C and C++ programs.
 *
 * A client image declares its modules and their FIPs at build time with the
 * macros below; the records land in named linker sections, and libmurn.so
 * finds them at run time through the sections' start and stop symbols. At
 * start-up the client attaches each module's action table and comparator with
 * fip_module_init(); an operator arms FIPs (fip_enable(), or the console of
 * murn_ctl.h), and the injection point of an armed FIP (FIP_CHECK) asks the
 * module's comparator and runs the handler of the FIP's action.
 *
 * In this header, in order: the conventions, the records, the macros, the
 * functions, a C++ layer, and last what the macros expand to. Names ending in
 * '_' are the macros' own, not for direct use.
 *
 * Conventions
 *  1. Results. Every outcome is the result that its function lists: 0 or 1
 *     (fip_module_init: 0 done, 1 unknown module; fip_check_and_process_impl
 *     and fip_action: 1 fired, 0 not), a buffer's capacity (fip_show and
 *     fip_show_xml: 0 when no buffer was handed over), an errno value
 *     (fip_open_debug_log_file: 0 done) or NULL. A function without a result
 *     leaves unchanged what it refuses. Diagnostics never reach the caller:
 *     they go to the debug log (convention 8).
 *  2. Bad input changes nothing. A module name that no module carries, NULL
 *     included, gets the function's unknown-module outcome and one diagnostic
 *     naming it ("(null)" for NULL); fip_check_and_process_impl alone writes
 *     none. A FIP id outside 1..num_fips, or one that its record does not
 *     carry (its module is not initialised), is ignored without a diagnostic.
 *     fip_action with a NULL record, murn_util_log_debug with NULL text and a
 *     report with a NULL buffer argument do nothing (a report still diagnoses
 *     an unknown module). Every other pointer is used as given: it must be
 *     valid.
 *  3. Names and sizes. A module name (FIP_MODULE's M) is an identifier of at
 *     most 63 characters. Lookups compare names over at most 64 bytes; the
 *     first root record in section order whose name matches is the module. A
 *     description holds at most 127 characters, an action name 63; reports
 *     print a record's texts up to their field's size at most.
 *  4. Records are static data of the image that declares them. The library
 *     writes run-time state into them in place (a root record's counts and
 *     table, a FIP record's id, action_fixed and arming) and never allocates,
 *     copies or frees one. Change records only through the functions: an
 *     armed flag that the client stores itself once the library has looked
 *     its module up is not followed (fip_check_and_process_impl knows a
 *     module with nothing armed without reading its records).
 *  5. Action tables belong to the client: fip_module_init() keeps the
 *     pointer, never a copy, so the table must stay valid while the module
 *     is in use.
 *  6. User data handed to fip_enable() is a tracked-memory blob (mtrack_alloc
 *     of mtrack.h) or NULL, and belongs to the FIP from then on. The library
 *     releases it with mtrack_free() when the FIP lets go of it: re-armed
 *     with another blob (or NULL), or disarmed by fip_disable(). A countdown
 *     that disarms the FIP keeps the blob until the next fip_enable() or
 *     fip_disable(); a FIP handed the blob it holds keeps it; a fip_enable()
 *     that addresses no FIP takes nothing, and the blob stays the caller's.
 *     Never release a blob after handing it over. Blobs are handed over by
 *     atomic exchange: racing fip_enable() and fip_disable() calls release
 *     each blob exactly once, and a blob that the FIP lets go of while a
 *     comparator or handler that received it still runs (on another thread,
 *     or a handler disarming its own FIP) stays allocated until the last of
 *     them has returned. That last evaluation releases it itself only when
 *     its own thread armed or disarmed the FIP during it; otherwise (it may
 *     be running in a signal handler, convention 12) the next fip_enable()
 *     or fip_disable() of any FIP in the process releases it (should the
 *     system refuse that call the memory to keep the blob meanwhile, the
 *     last evaluation releases it after all).
 *  7. Reports. fip_show() and fip_show_xml() allocate num_actions * 93 +
 *     num_fips * 240 + 326 bytes, fip_show_modules() records * 164 + 108 (the
 *     root section's records, fip_master's included); none allocates when
 *     that is below 1 or above INT32_MAX. The buffer is calloc'd, stored in
 *     *buffer and from then on the caller's: release it with free(). What
 *     *buffer held before is neither read nor freed. The text is cut to fit
 *     the buffer, every byte after it is 0, and each of its lines ends in
 *     "\n":
 *      - fip_show: "Total number of Actions for <module>: <n>", then
 *        "\tAction ID: <id> -> <name>" per action row, "Total number of Fault
 *        injection points for <module>: <n>", then per FIP "\tFIP ID: <id>",
 *        "\t\tDescription: <text>", "\t\tEnabled: yes" (or "no"),
 *        "\t\tAction ID: <id>" and "\t\tRepeat Count: <n>"; <module> is the
 *        name as the caller passed it;
 *      - fip_show_modules: "\tModule name: <name>" per root record not named
 *        exactly "fip_master", then "Total number of modules containing FIP:
 *        <n>";
 *      - fip_show_xml: none; its buffer stays zero-filled.
 *  8. Debug log. Diagnostics go only to the per-process debug log
 *     "/log/libmurn.<pid>", one line "<libmurn> <operation>: <message>" each,
 *     without a line break, cut at 511 characters; while no log is open none
 *     is composed. The first fip_module_init() opens the log, emptied (never
 *     a symbolic link, a file with other hard links or a file of another
 *     user); libmurn_terminate(), also run when the library is unloaded,
 *     closes it, and the library never reopens it by itself. The stream
 *     lib_log_fp is owned by the library. The declaration-order check
 *     (convention 15) is the one message elsewhere: standard error, then
 *     abort().
 *  9. Evaluation. The injection point of an armed FIP calls the module's
 *     comparator (NULL accepts every occasion) with the four arguments and
 *     the blob the FIP held when the evaluation began; when it returns 0 and
 *     the evaluation is admitted (convention 10), the handler of the first
 *     action row whose id is the action id of the arming the evaluation
 *     began under runs, with the blob of the arming that admitted it: the
 *     same arming, unless the evaluation's own thread re-armed the FIP
 *     meanwhile. The point fires when that handler returns exactly 1. A FIP
 *     whose action no row carries, or whose row has a NULL handler, never
 *     fires, and its comparator is not called.
 * 10. Repeat counts. A FIP armed for N firings fires at most N times, also
 *     when threads reach it together: they are admitted to its handler only
 *     up to the firings its count has left. The count goes down after the
 *     handler returns, whatever it returned, and the FIP disarms itself at 0;
 *     occasions the comparator rejects do not count. 0 means no limit; a
 *     negative count is taken as an unsigned 32-bit one (-1: 2^32 - 1
 *     firings). An evaluation fires only under the arming it began under:
 *     one whose FIP another thread armed or disarmed after it began and
 *     before its admission is refused (fip_action and nested evaluations
 *     too), so that its handler does not run and it counts nothing down
 *     (one of a FIP holding no blob also, rarely, when another thread
 *     changed the arming of a FIP whose record lies a multiple of 128 KiB
 *     from its own meanwhile); an injection point that finds its FIP
 *     disarmed does not fire either. A
 *     firing counts against the arming that admitted it: a handler that
 *     returns after another thread re-armed or disarmed its FIP counts
 *     nothing down. The evaluation's own thread re-arming the FIP in its
 *     comparator makes that the arming it is admitted to, like any other
 *     evaluation. A thread alone sees the plain order: a comparator
 *     disarming its own FIP still fires, a re-arming in a comparator or
 *     handler is counted down by that evaluation, and evaluations nested in
 *     an evaluation of the same FIP are always admitted.
 * 11. Threads. The library starts none. fip_module_init() calls are
 *     serialised by the library; arming, disarming, evaluation, reports and
 *     the debug log may race each other on any number of threads. A module
 *     initialised again while it is evaluated or reported on is seen with one
 *     initialisation's table, row count and comparator, never a mix. No
 *     number of evaluations in flight and no nesting depth weakens
 *     conventions 6, 10 and 11: each evaluation keeps its bookkeeping on its
 *     own stack, so no table can run full, and nothing is allocated for it.
 *     Callbacks run synchronously on the caller's thread and return to the
 *     library (no longjmp out of one).
 * 12. Signals: an injection point (FIP_CHECK, FIP_CHECK_ID,
 *     fip_check_and_process_impl, fip_action) may be reached from a signal
 *     handler and never deadlocks, whatever its thread was doing. When the
 *     signal interrupted its thread inside the library's own bookkeeping
 *     (while it held a lock of the library, wrote a log line or released a
 *     blob with mtrack_free()), it returns 0 without evaluating: no callback,
 *     no diagnostic. Anywhere else (in a comparator or handler, in
 *     mtrack_alloc(), mtrack_free(), malloc() or free(), say) it evaluates
 *     as usual, nested in what it interrupted: it calls the comparator and
 *     the handler, writes its diagnostics into the log's own buffer, takes
 *     only locks that its own thread cannot be holding, allocates nothing,
 *     and leaves a blob whose last holder it is to the next fip_enable() or
 *     fip_disable() (convention 6). Its comparator and
 *     handler run in the signal handler and must be safe there themselves.
 *     No other function may be called from a signal handler.
 * 13. fork: a child forked while other threads use the library or the
 *     console may use both (arm, evaluate, report, log, run commands). The
 *     other threads' evaluations in flight at the fork do not exist in the
 *     child; a blob only they held stays allocated there.
 * 14. One root section per process is walked: that of the first image, in
 *     lookup order as libmurn.so is loaded and relocated, that defines the
 *     root section's bounds (the executable, a client shared object loaded
 *     ahead of libmurn.so, or libmurn.so itself, whose only module is
 *     fip_master). Modules of any other image are unknown to every function.
 * 15. Declaration order: a module's FIP ids follow its declarations. The
 *     dummy record of FIP_MODULE(M) is 1 and M's FIPs follow as declared,
 *     over several translation units in link order, the one holding
 *     FIP_MODULE(M) first. The macros keep this order with gcc and clang, LTO
 *     included. An image whose records end up out of order anyway (gcc's
 *     -flto-partition=max loses it) stops before main, or when dlopen() loads
 *     it, naming the module and the fix; murn-check-order makes the same
 *     check at build time (see "Declaration order" at the end of this
 *     header).
 * 16. Building a client: compile with -fPIC, executables too. A client built
 *     as gcc's default PIE or with -no-pie that refers to lib_log_fp or
 *     fip_root_fip_master gets copy relocations for them: arming, firing,
 *     reports and the log still work, and only a client that reads
 *     fip_root_fip_master sees a stale copy. Nothing else is needed for
 *     declaration order.
 */
#ifndef MURN_H
#define MURN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define MURN_VERSION_MAJOR 0
#define MURN_VERSION_MINOR 1
#define MURN_VERSION_PATCH 0

/* ---- attribute and export macros ----------------------------------------- */

#if defined(__has_attribute)
#define MURN_HAS_ATTRIBUTE(x) __has_attribute(x)
#else
#define MURN_HAS_ATTRIBUTE(x) 0
#endif

#if defined(MURN_BUILDING_LIBRARY)
#define MURN_API __attribute__((visibility("default")))
#else
#define MURN_API
#endif

/* Bound symbols must stay preemptible in every image, the library's own
 * included: the process-wide resolution decides which root section is walked. */
#define MURN_BOUND_SYMBOL __attribute__((visibility("default")))

#if MURN_HAS_ATTRIBUTE(retain)
#define MURN_RETAIN_ __attribute__((retain))
#else
#define MURN_RETAIN_
#endif

#if MURN_HAS_ATTRIBUTE(no_reorder)
#define MURN_NO_REORDER_ __attribute__((no_reorder))
#else
#define MURN_NO_REORDER_
#endif

#if defined(__cplusplus)
#define MURN_STATIC_ASSERT(cond, tag) static_assert(cond, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MURN_STATIC_ASSERT(cond, tag) _Static_assert(cond, #tag)
#else
#define MURN_STATIC_ASSERT(cond, tag) typedef char murn_static_assert_##tag[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ------------------------------------------------------------- */

typedef struct fip_entry_s fip_entry_t;
typedef struct fip_action_s fip_action_t;

/* Comparator: 0 lets the FIP fire; any other value rejects this occasion.
 * `module` is the name exactly as the injection point passed it. */
typedef int32_t (*fip_comparator_fn)(int32_t fip_id, const char *module, uintptr_t arg1,
                                     uintptr_t arg2, uintptr_t arg3, uintptr_t arg4,
                                     void *user_data);

/* Action handler: its result is fip_action()'s result; 1 means "fired". */
typedef int32_t (*fip_action_fn)(int32_t fip_id, uintptr_t arg1, uintptr_t arg2, uintptr_t arg3,
                                 uintptr_t arg4, void *user_data);

/* User-input handler: stored and handed back, never called by the library;
 * its real signature is the client's own (cast it back). */
typedef void (*fip_usr_input_handler_fn)(void);

/* Module root record, one per module, in section "dalk_fip_root". FIP_MODULE
 * sets name and the bounds; the library counts num_fips (fip_init, and each
 * fip_module_init) and stores the rest at fip_module_init: 0 or NULL before. */
typedef struct fip_root_s {
    char name[64];                              /* M, NUL-padded: what lookups compare */
    int32_t num_fips;                           /* records fip_start..fip_end, the dummy included */
    int32_t num_actions;                        /* rows of actions, from fip_module_init */
    fip_action_t *actions;                      /* the client's action table, from fip_module_init */
    fip_usr_input_handler_fn usr_input_handler; /* from fip_module_init; see fip_get_usr_input_handler */
    fip_comparator_fn comparator;               /* from fip_module_init; NULL accepts every occasion */
    fip_entry_t *fip_start;                     /* first FIP record: start of "dalk_olvet_fip_<M>" */
    fip_entry_t *fip_end;                       /* end of that section, past the last record */
    uint32_t reserved;                          /* 0; the library never uses it */
} __attribute__((aligned(32))) fip_root_t;

/* FIP record, one per injection point, in section "dalk_olvet_fip_<module>". */
struct fip_entry_s {
    int32_t enabled;          /* armed flag; any nonzero value counts as armed */
    int32_t id;               /* 1..num_fips in section order, set by fip_module_init */
    int32_t action_id;        /* action row that fires; nonzero at declaration fixes it */
    int32_t repeat_count;     /* firings left; 0 means no limit */
    char description[128];    /* the declaration's text, shown in reports */
    int32_t action_fixed;     /* 1 when fip_module_init found action_id nonzero: fip_enable keeps it */
    void *user_data;          /* tracked-memory blob owned by the record, or NULL */
    uint32_t reserved[2];     /* 0; the library never uses them */
} __attribute__((aligned(32)));

/* Action row of a module's action table (client-owned, never copied). */
struct fip_action_s {
    int32_t id;            /* the action id that FIPs name */
    char name[64];         /* shown in reports */
    fip_action_fn handler; /* NULL: a FIP bound to this action never fires */
};

/* Layouts are an ABI between separately built images. */
#if UINTPTR_MAX == 0xFFFFFFFFu
MURN_STATIC_ASSERT(sizeof(fip_root_t) == 96, root_size);
MURN_STATIC_ASSERT(offsetof(fip_root_t, num_fips) == 64, root_num_fips);
MURN_STATIC_ASSERT(offsetof(fip_root_t, num_actions) == 68, root_num_actions);
MURN_STATIC_ASSERT(offsetof(fip_root_t, actions) == 72, root_actions);
MURN_STATIC_ASSERT(offsetof(fip_root_t, usr_input_handler) == 76, root_usr_input_handler);
MURN_STATIC_ASSERT(offsetof(fip_root_t, comparator) == 80, root_comparator);
MURN_STATIC_ASSERT(offsetof(fip_root_t, fip_start) == 84, root_fip_start);
MURN_STATIC_ASSERT(offsetof(fip_root_t, fip_end) == 88, root_fip_end);
MURN_STATIC_ASSERT(offsetof(fip_root_t, reserved) == 92, root_reserved);
MURN_STATIC_ASSERT(sizeof(fip_entry_t) == 160, entry_size);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, id) == 4, entry_id);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, action_id) == 8, entry_action_id);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, repeat_count) == 12, entry_repeat_count);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, description) == 16, entry_description);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, action_fixed) == 144, entry_action_fixed);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, user_data) == 148, entry_user_data);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, reserved) == 152, entry_reserved);
MURN_STATIC_ASSERT(sizeof(fip_action_t) == 72, action_size);
MURN_STATIC_ASSERT(offsetof(fip_action_t, name) == 4, action_name);
MURN_STATIC_ASSERT(offsetof(fip_action_t, handler) == 68, action_handler);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* Wider targets keep field order, types and the 32-byte alignment. */
MURN_STATIC_ASSERT(sizeof(fip_root_t) == 128, root_size);
MURN_STATIC_ASSERT(offsetof(fip_root_t, fip_start) == 96, root_fip_start);
MURN_STATIC_ASSERT(offsetof(fip_root_t, fip_end) == 104, root_fip_end);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, action_fixed) == 144, entry_action_fixed);
MURN_STATIC_ASSERT(sizeof(fip_entry_t) == 192, entry_size);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, user_data) == 152, entry_user_data);
MURN_STATIC_ASSERT(sizeof(fip_action_t) == 80, action_size);
#endif
MURN_STATIC_ASSERT(offsetof(fip_root_t, name) == 0, root_name);
MURN_STATIC_ASSERT(offsetof(fip_entry_t, enabled) == 0, entry_enabled);
MURN_STATIC_ASSERT(offsetof(fip_action_t, id) == 0, action_id);
MURN_STATIC_ASSERT(sizeof(fip_root_t) % 32 == 0, root_stride);
MURN_STATIC_ASSERT(sizeof(fip_entry_t) % 32 == 0, entry_stride);

/* The root section's bounds, resolved process-wide: the first image in lookup
 * order that defines them (the executable, a client library loaded ahead of
 * libmurn.so, or libmurn.so itself) is the one whose root records are walked. */
extern MURN_BOUND_SYMBOL fip_root_t __start_dalk_fip_root[];
extern MURN_BOUND_SYMBOL fip_root_t __stop_dalk_fip_root[];

/* The library's own module, fip_master: its root record, its dummy record
 * and the bounds of its FIP section. */
extern MURN_API fip_root_t fip_root_fip_master;
extern MURN_API fip_entry_t __dummy_entry_fip_master;
extern MURN_BOUND_SYMBOL fip_entry_t __start_dalk_olvet_fip_fip_master[];
extern MURN_BOUND_SYMBOL fip_entry_t __stop_dalk_olvet_fip_fip_master[];

/* ---- macros -------------------------------------------------------------- */

/* FIP_MODULE(M): declares module M (its root record fip_root_M and its dummy
 * FIP record __dummy_entry_M, which takes the first id of the module). Put it
 * before the module's FIP_DECLARE lines, in the translation unit that comes
 * first in the link among those declaring M's FIPs; M is an identifier of at
 * most 63 characters. Once per module per image. */
#define FIP_MODULE(M)                                                                           \
    extern MURN_BOUND_SYMBOL fip_entry_t __start_dalk_olvet_fip_##M[];                          \
    extern MURN_BOUND_SYMBOL fip_entry_t __stop_dalk_olvet_fip_##M[];                           \
    MURN_DUMMY_RECORD_(M)                                                                       \
    MURN_ORDER_GUARD_(M)                                                                        \
    MURN_SECTION_RECORD_("dalk_fip_root")                                                       \
    fip_root_t fip_root_##M = {#M, 0, 0, NULL, NULL, NULL, __start_dalk_olvet_fip_##M,          \
                               __stop_dalk_olvet_fip_##M, 0};                                   \
    /* referring to the root bounds makes a client library export them */                     \
    __attribute__((used)) static fip_root_t *const murn_root_bounds_##M[2] = {                 \
        __start_dalk_fip_root, __stop_dalk_fip_root}

/* FIP_DECLARE(M, F, "description"): an injection point F of module M whose
 * action the operator chooses when arming it. The record is fip_entry_M_F. */
#define FIP_DECLARE(M, F, description) FIP_DECLARE_ACTION(M, F, 0, description)

/* FIP_DECLARE_ACTION(M, F, action_id, "description"): an injection point bound
 * to one action; a nonzero action_id stays fixed whatever the operator passes.
 * The record is defined as murn_record_M_F and named fip_entry_M_F by an
 * alias (see "Declaration order" below). Declare FIPs at file scope. */
#define FIP_DECLARE_ACTION(M, F, action_id, description)                                        \
    MURN_SECTION_RECORD_("dalk_olvet_fip_" #M) MURN_IMAGE_LOCAL_ fip_entry_t                      \
    murn_record_##M##_##F __asm__("murn_record_" #M "_" #F) = {0, 0, (action_id), 0, description, \
                                                                0, NULL, {0, 0}};                 \
    MURN_RECORD_DECLARED_(M, F)                                                                   \
    extern MURN_IMAGE_LOCAL_ fip_entry_t fip_entry_##M##_##F __attribute__((alias("murn_record_" #M "_" #F)))

/* FIP_EXTERN(M, F): makes fip_entry_M_F usable in another translation unit of
 * the same image. */
#define FIP_EXTERN(M, F) extern MURN_IMAGE_LOCAL_ fip_entry_t fip_entry_##M##_##F

/* FIP_CHECK(M, F, a1, a2, a3, a4): the injection point of FIP F of module M,
 * declared in this image with FIP_DECLARE or FIP_DECLARE_ACTION; its int32_t
 * value is 1 when the FIP fired. A disarmed FIP costs one relaxed load and a
 * branch predicted not taken; an armed one calls fip_check_and_process_impl
 * with the module's name and the record's id, so the result is that call's.
 * FIP_CHECK_ID(M, id, a1, a2, a3, a4) asks by a numeric id and always calls.
 * The arguments are converted to uintptr_t.
 *
 * Compiled with MURN_DISABLE_FIPS, both are the constant int32_t 0. Their
 * arguments are not evaluated, yet they still count as used: parameters and
 * locals that only injection points use raise no unused warnings (clang still
 * reports a static function that only such arguments call). */
#if defined(MURN_DISABLE_FIPS)
/* The arguments stay in the code, converted as the armed form converts them,
 * but only as operands of sizeof: never evaluated, they still count as used
 * (no unused-parameter warnings) and must still compile. */
#define MURN_UNEVALUATED_(x) sizeof(MURN_WORD_(x))
#define FIP_CHECK(M, F, a1, a2, a3, a4)                                                         \
    MURN_ZERO_AFTER_(MURN_UNEVALUATED_(a1) + MURN_UNEVALUATED_(a2) + MURN_UNEVALUATED_(a3) + \
                     MURN_UNEVALUATED_(a4))
#define FIP_CHECK_ID(M, id, a1, a2, a3, a4)                                                      \
    MURN_ZERO_AFTER_(sizeof(id) + MURN_UNEVALUATED_(a1) + MURN_UNEVALUATED_(a2) +              \
                     MURN_UNEVALUATED_(a3) + MURN_UNEVALUATED_(a4))
#else
#define FIP_CHECK(M, F, a1, a2, a3, a4)                                                                  \
    (__builtin_expect(__atomic_load_n(&fip_entry_##M##_##F.enabled, __ATOMIC_RELAXED) != 0, 0)             \
         ? fip_check_and_process_impl(#M, __atomic_load_n(&fip_entry_##M##_##F.id, __ATOMIC_RELAXED),     \
                                      MURN_WORD_(a1), MURN_WORD_(a2), MURN_WORD_(a3), MURN_WORD_(a4)) \
         : MURN_NO_FIRE_)
#define FIP_CHECK_ID(M, id, a1, a2, a3, a4) \
    fip_check_and_process_impl(#M, (id), MURN_WORD_(a1), MURN_WORD_(a2), MURN_WORD_(a3), MURN_WORD_(a4))
#endif

/* ---- functions: registry ------------------------------------------------- */

/* Counts every walked module's FIP records into its num_fips. Run by the first
 * fip_module_init(); safe to call any number of times. */
MURN_API void fip_init(void);

/* Attaches M's action table (num_actions rows at actions), user-input handler
 * and comparator, numbers M's FIPs 1..N in section order and fixes the action
 * of each whose action_id is nonzero. The first call in the process also
 * counts every module and opens the debug log. Returns 0, or 1 (and one
 * diagnostic) when no module carries the name. */
MURN_API int32_t fip_module_init(const char *module, int32_t num_actions,
                                 fip_usr_input_handler_fn usr_input_handler,
                                 fip_comparator_fn comparator, fip_action_t *actions);

/* ---- functions: arming and evaluation ------------------------------------ */

/* Arms FIP fip_id of module: repeat_count firings (convention 10), action_id
 * unless the FIP's action is fixed, and user_data, which the FIP owns from
 * now on (convention 6). Changes nothing, and takes nothing, for an unknown
 * module (one diagnostic) or an id it does not address (convention 2). */
MURN_API void fip_enable(const char *module, int32_t fip_id, int32_t repeat_count, int32_t action_id,
                         void *user_data);

/* Disarms FIP fip_id of module and releases its user data; keeps its action id
 * and repeat count. Refuses as fip_enable() does. */
MURN_API void fip_disable(const char *module, int32_t fip_id);

/* The injection point's question: 1 when an armed FIP of module carries fip_id
 * and its evaluation returned exactly 1 (armed records carrying the id are
 * evaluated in section order until one does), else 0, unknown modules
 * included. The four arguments reach the comparator and the handler unchanged. */
MURN_API int32_t fip_check_and_process_impl(const char *module, int32_t fip_id, uintptr_t arg1, uintptr_t arg2,
                                            uintptr_t arg3, uintptr_t arg4);

/* Evaluates one FIP record with module's action table and comparator, armed or
 * not (counting its repeat count down as a firing does): the handler's result
 * when it ran, else 0; 0 and one diagnostic for an unknown module. */
MURN_API int32_t fip_action(const char *module, fip_entry_t *fip, uintptr_t arg1, uintptr_t arg2, uintptr_t arg3,
                            uintptr_t arg4);

/* ---- functions: reports and queries -------------------------------------- */

/* Stores module's text report (convention 7) in *buffer. Returns its capacity,
 * or 0 when no buffer was handed over: for an unknown module (one diagnostic,
 * *buffer untouched), an allocation failure (*buffer set to NULL), a NULL
 * buffer or counts out of range (nothing allocated, *buffer untouched). */
MURN_API int32_t fip_show(const char *module, char **buffer);

/* Stores the list of the walked root section's modules (convention 7) in
 * *buffer. Leaves *buffer untouched when there is no root record or buffer is
 * NULL, sets it to NULL when the allocation fails; never writes a diagnostic. */
MURN_API void fip_show_modules(char **buffer);

/* The user-input handler of module's latest fip_module_init(), NULL before
 * the first one. NULL, with one diagnostic, for an unknown module. */
MURN_API fip_usr_input_handler_fn fip_get_usr_input_handler(const char *module);

/* XML report entry: a zero-filled buffer of fip_show()'s capacity, stored in
 * *buffer; nothing is written into it. `unused` is ignored. Results and
 * outcomes are fip_show()'s. */
MURN_API int32_t fip_show_xml(uintptr_t unused, const char *module, char **buffer);

/* ---- functions: debug log ------------------------------------------------ */

/* The debug log stream; NULL while no log is open. Owned by the library. */
extern MURN_API FILE *lib_log_fp;

/* Opens "/log/libmurn.<pid>" afresh (emptied), closing a stream already open
 * first. Returns 0, or the errno value of the failure: ELOOP for a symbolic
 * link, EMLINK for a file with other hard links, EPERM for a file of another
 * user, EINVAL for a non-regular file. */
MURN_API int32_t fip_open_debug_log_file(void);

/* Writes text verbatim to the debug log and flushes it; nothing while no log
 * is open or text is NULL. */
MURN_API void murn_util_log_debug(const char *text);

/* Closes the debug log (also run when the library is unloaded). The library
 * never reopens it by itself. */
MURN_API void libmurn_terminate(void);

#ifdef __cplusplus
}

/* ---- C++ layer (header-only, no symbol of its own) ----------------------- */

/* The macros' argument conversions: C++ spells them without C casts, so that
 * clients built with -Wold-style-cast stay quiet. */
namespace murn_detail {
template <typename T>
inline uintptr_t word(T *pointer) noexcept {
    return reinterpret_cast<uintptr_t>(pointer);
}
template <typename T>
inline uintptr_t word(T value) noexcept {
    return static_cast<uintptr_t>(value);
}
inline uintptr_t word(decltype(nullptr)) noexcept {
    return 0;
}
}  // namespace murn_detail

#if __cplusplus >= 201703L
#include <cstdlib>
#include <memory>
#include <string_view>

namespace murn {

/* Owns a report buffer of fip_show or fip_show_modules and frees it. */
class report {
public:
    /* The report of module; empty when none was handed over. */
    static report show(const char *module) noexcept {
        char *text = nullptr;
        const int32_t capacity = fip_show(module, &text);
        return report(capacity > 0 ? text : nullptr);
    }

    /* The list of the process's modules; empty when none was handed over. */
    static report modules() noexcept {
        char *text = nullptr;
        fip_show_modules(&text);
        return report(text);
    }

    explicit operator bool() const noexcept { return buffer_ != nullptr; }
    /* Never a null data(): an empty report views "" and prints as such. */
    std::string_view text() const noexcept { return std::string_view(c_str()); }
    const char *c_str() const noexcept { return buffer_ ? buffer_.get() : ""; }

private:
    struct release {
        void operator()(char *p) const noexcept { std::free(p); }
    };
    explicit report(char *text) noexcept : buffer_(text) {}
    std::unique_ptr<char, release> buffer_;
};

/* Arms a FIP for the lifetime of the object and disarms it at the end of the
 * scope (which releases its user data). User data that the arming refuses
 * stays the caller's, as with fip_enable. */
class scoped_arming {
public:
    scoped_arming(const char *module, int32_t fip_id, int32_t repeat_count = 0, int32_t action_id = 0,
                  void *user_data = nullptr) noexcept
        : module_(module), fip_id_(fip_id) {
        fip_enable(module, fip_id, repeat_count, action_id, user_data);
    }
    /* The FIP of a record declared with FIP_DECLARE in this image. */
    scoped_arming(const char *module, const fip_entry_t &fip, int32_t repeat_count = 0, int32_t action_id = 0,
                  void *user_data = nullptr) noexcept
        : scoped_arming(module, fip.id, repeat_count, action_id, user_data) {}
    ~scoped_arming() {
        if (module_ != nullptr) {
            fip_disable(module_, fip_id_);
        }
    }
    scoped_arming(scoped_arming &&other) noexcept : module_(other.module_), fip_id_(other.fip_id_) {
        other.module_ = nullptr;
    }
    scoped_arming(const scoped_arming &) = delete;
    scoped_arming &operator=(const scoped_arming &) = delete;
    scoped_arming &operator=(scoped_arming &&) = delete;

private:
    const char *module_;
    int32_t fip_id_;
};

}  // namespace murn
#endif /* C++17 */
#endif /* __cplusplus */

/* ---- what the macros expand to (not for direct use) ---------------------- */

#ifdef __cplusplus
#define MURN_WORD_(x) ::murn_detail::word(x)
#define MURN_NO_FIRE_ int32_t{0}
#define MURN_ZERO_AFTER_(sizes) static_cast<int32_t>(0 * (sizes))
#else
#define MURN_WORD_(x) ((uintptr_t)(x))
#define MURN_NO_FIRE_ ((int32_t)0)
#define MURN_ZERO_AFTER_(sizes) ((int32_t)(0 * (sizes)))
#endif

/* FIP records are reached by the library through their section and by the
 * image's own injection points by name: hidden, they cost no GOT load. */
#define MURN_IMAGE_LOCAL_ __attribute__((visibility("hidden")))

#define MURN_SECTION_RECORD_(sec) \
    __attribute__((section(sec), aligned(32), used)) MURN_RETAIN_ MURN_NO_REORDER_

/* The dummy record: in a client, murn_dummy_M named __dummy_entry_M by an
 * alias, like the FIP records; in the library, the exported object itself. */
#define MURN_DUMMY_INIT_(M) {0, 0, 0, 0, "__dummy_entry_\"" #M "\"", 0, NULL, {0, 0}}
#if defined(MURN_BUILDING_LIBRARY)
#define MURN_DUMMY_RECORD_(M) \
    MURN_SECTION_RECORD_("dalk_olvet_fip_" #M) fip_entry_t __dummy_entry_##M = MURN_DUMMY_INIT_(M);
#else
#define MURN_DUMMY_RECORD_(M)                                                                      \
    MURN_SECTION_RECORD_("dalk_olvet_fip_" #M) MURN_IMAGE_LOCAL_ fip_entry_t murn_dummy_##M          \
        __asm__("murn_dummy_" #M) = MURN_DUMMY_INIT_(M);                                          \
    MURN_DECLARED_(M, , murn_dummy_##M)                                                          \
    extern fip_entry_t __dummy_entry_##M __attribute__((alias("murn_dummy_" #M)));
#endif

/* Declaration order. FIP ids follow section order, and compilers place the
 * records of a section in an order of their own choosing: GCC keeps source
 * order under no_reorder (not with -flto-partition=max), clang's full LTO
 * moves a record that another translation unit refers to. So each
 * declaration also leaves:
 *  - its FIP's name in section "murn_fip_seq_<M>", written by a top-level asm
 *    statement: every toolchain emits those in source order and links them
 *    in link order, so this section is the declaration order;
 *  - a note {record, name} in section "murn_fip_note_<M>".
 * A constructor of FIP_MODULE's translation unit compares the two before
 * main() and stops the program, naming the module and the fix, when a record
 * is not where its declaration puts it. Other translation units refer to a
 * record (the dummy included) through an alias, so that the record itself is
 * referred to by its own translation unit only, which keeps clang's LTO from
 * moving it.
 * The library's own module has none of this: nothing of it runs at load. */
#if defined(MURN_BUILDING_LIBRARY)
#define MURN_RECORD_DECLARED_(M, F)
#define MURN_ORDER_GUARD_(M)
#else
#define MURN_RECORD_DECLARED_(M, F) MURN_DECLARED_(M, F, murn_record_##M##_##F)
/* F is empty for the dummy record. */
#define MURN_DECLARED_(M, F, record)                                                             \
    __asm__(".pushsection murn_fip_seq_" #M ",\"aR\"\n\t.asciz \"" #F "\"\n\t.popsection");         \
    MURN_NOTE_SECTION_("murn_fip_note_" #M) static murn_fip_note_t murn_fip_note_##M##_##F = {  \
        &record, #F};
#define MURN_ORDER_GUARD_(M)                                                                  \
    extern MURN_IMAGE_LOCAL_ const char __start_murn_fip_seq_##M[];                         \
    extern MURN_IMAGE_LOCAL_ const char __stop_murn_fip_seq_##M[];                          \
    extern MURN_IMAGE_LOCAL_ murn_fip_note_t __start_murn_fip_note_##M[];                   \
    extern MURN_IMAGE_LOCAL_ murn_fip_note_t __stop_murn_fip_note_##M[];                    \
    __attribute__((constructor, used)) static void murn_order_guard_##M(void) {             \
        murn_check_declaration_order_(#M, __start_murn_fip_seq_##M, __stop_murn_fip_seq_##M, \
                                      __start_murn_fip_note_##M, __stop_murn_fip_note_##M);  \
    }
#endif
#define MURN_NOTE_SECTION_(sec) __attribute__((section(sec), aligned(16), used)) MURN_RETAIN_

#ifdef __cplusplus
extern "C" {
#endif

/* One note per declared FIP record of the image (see above). */
typedef struct murn_fip_note_s {
    fip_entry_t *record;
    const char *name; /* F; "" for the module's dummy record */
} __attribute__((aligned(16))) murn_fip_note_t;
MURN_STATIC_ASSERT(sizeof(murn_fip_note_t) == 16, note_stride);

/* The declaration-order check that FIP_MODULE's constructor runs (see
 * "Declaration order"): names[] are the module's FIP names in declaration
 * order, the dummy's "" first; notes[] tell where each record lies. */
#if !defined(MURN_BUILDING_LIBRARY)
static inline int murn_same_name_(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static inline void murn_check_declaration_order_(const char *module, const char *names, const char *names_end,
                                                 const murn_fip_note_t *notes, const murn_fip_note_t *notes_end) {
    uintptr_t first = 0;
    uintptr_t offset = 0; /* where the current name's record belongs */
    int number = 1;       /* its position in declaration order */
    for (const char *name = names; name < names_end; offset += sizeof(fip_entry_t), ++number) {
        const murn_fip_note_t *note = notes;
        while (note < notes_end && !murn_same_name_(note->name, name)) {
            ++note;
        }
        const uintptr_t at = note < notes_end ? MURN_WORD_(note->record) : 0;
        if (number == 1) {
            first = at;
            if (name[0] != '\0') {
                fprintf(stderr,
                        "murn: module %s: FIP %s comes before FIP_MODULE(%s) in the link, so it would take "
                        "the dummy record's id 1. Fix: link the translation unit holding FIP_MODULE(%s) "
                        "first among those that declare FIPs of %s.\n",
                        module, name, module, module, module);
                abort();
            }
        }
        if (at == 0 || at - first != offset) {
            fprintf(stderr,
                    "murn: module %s: the toolchain placed the record of FIP %s (declared as number %d) out "
                    "of declaration order, so the ids would not match the declarations. Fix: build the "
                    "translation units that declare FIPs of %s without LTO or with an LTO mode that keeps "
                    "their order (gcc's default partitioning, clang's -flto or -flto=thin), and declare "
                    "FIPs with murn.h's macros only.\n",
                    module, name[0] != '\0' ? name : "(dummy)", number, module);
            abort();
        }
        while (*name != '\0') {
            ++name;
        }
        ++name;
    }
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* MURN_H */
