/* SPDX-License-Identifier: MIT */
/*
 * murn_ctl: the operator console of a murn client process.
 *
 * libmurn_ctl.so interprets one-line text commands over libmurn.so's public
 * operations, so that a client gets a command front end without writing one:
 *
 *   modules                                      the process's modules
 *   show M                                       module M's report
 *   enable M ID [repeat=N] [action=A] [scope=session|process] [OPTION=VALUE...] [data=TEXT]
 *                                                arms FIP ID of M (convention 14
 *                                                for scope=)
 *   disable M ID                                 disarms FIP ID of M
 *   wakeup M ID                                  releases the threads paused
 *                                                at FIP ID of M, says how many
 *   stats M                                      one line per FIP of M:
 *                                                "FIP <id> <armed|disarmed>
 *                                                hits=<n> fired=<n> paused=<n>"
 *   wait M ID [hits=N] [fired=N] [timeout=MS]    until the counter reaches N
 *   apply FILE                                   FILE's enable, disable, wait and
 *                                                wakeup lines as one scenario
 *                                                (convention 13); the process
 *                                                reads FILE
 *   handler M                                    whether M has a user-input handler
 *   images                                       the loaded objects that carry
 *                                                modules: the one whose root
 *                                                section is walked, and each
 *                                                hidden one with the reason
 *   help                                         this list
 *
 * An opt-in control socket serves the same commands to local operator tools
 * such as murnctl. In this header, in order: the conventions, the limits and
 * statuses, the functions. Public header: C99.
 *
 * Conventions
 *  1. Results. murn_ctl_exec() returns a command status (MURN_CTL_OK, ...);
 *     murn_ctl_serve() and murn_ctl_socket_path() return 0 or an errno value.
 *  2. Replies. murn_ctl_exec() stores in *reply a heap text that the caller
 *     releases with free(): one or more lines, each ending in "\n", or the
 *     empty text for a blank line. With MURN_CTL_NO_MEMORY it stores NULL.
 *     Replies of "show" and "modules" are libmurn.so's own report texts.
 *  3. Command lines. Words are separated by blanks (spaces or tabs). FIP ids,
 *     repeat= and numeric action= are decimal, with an optional leading '-',
 *     and must fit a signed 32-bit integer; the built-ins' options take the
 *     values convention 12 gives. data=TEXT comes last and takes the rest of the line, blanks
 *     included: TEXT and a NUL go into a tracked-memory block (mtrack_alloc)
 *     that the armed FIP then owns. A line may end in "\n" or "\r\n" and holds
 *     at most MURN_CTL_MAX_LINE bytes besides; a control byte other than a
 *     tab refuses it.
 *  4. Refusals. The console checks what libmurn.so's operations leave
 *     unreported: an unknown module (a name of 64 characters or more
 *     included), a FIP id outside 1..N, a module that is not initialised
 *     (convention 5), an action the module's table lacks, a free action left
 *     unnamed, a fixed action contradicted; a built-in's option, action or
 *     command on a module not initialised through murn_ctl_module_init; an
 *     option the chosen action does not take; and its own syntax (usage,
 *     unknown commands and options, malformed or out-of-range values,
 *     overlong lines, control bytes). A refused command replies one line "error: ..."
 *     with MURN_CTL_ERROR and changes nothing.
 *  5. A module counts as initialised, for enable and disable, when its FIP
 *     records carry the ids 1..N in section order (N = num_fips >= 1) and its
 *     root record holds an action table of at least one row: what
 *     fip_module_init leaves behind, and what a FIP needs before it can fire.
 *  6. Actions. enable arms a FIP with a free action with action=A or, without
 *     it, with the action id the FIP holds (action= is required while that is
 *     0); the action must be a row of the module's table. A FIP with a fixed
 *     action is armed with it: action= may be left out and is refused unless
 *     it names that action, which is not looked up in the table.
 *  7. Log. Every arming (with its built-in options and the seed in use, and
 *     the session that owns it), disarming (a session's end included) and
 *     wakeup, every socket peer turned away for its user or hung up as idle,
 *     and the abort and log actions add a line "<murn_ctl> ..." to
 *     libmurn.so's debug log while one is open.
 *  8. Threads. Commands run one at a time, whichever thread or socket client
 *     sends them, except that a wait, alone or in a scenario, blocks its
 *     caller without holding the commands' lock: other commands run
 *     meanwhile. murn_ctl_serve() starts one thread, and one more per socket
 *     client while its wait or apply runs, none of which takes a signal;
 *     nothing else of the console starts one.
 *  9. Signals. No function of this header may be called from a signal
 *     handler.
 * 10. fork. A child forked while the console is in use may run commands. It
 *     does not serve its parent's socket: it closes its copies of the
 *     listening socket and of the clients' connections as it starts (a
 *     client the parent hangs up on sees its end of file then, whatever the
 *     child does), and murn_ctl_serve(), murn_ctl_stop() and
 *     murn_ctl_socket_path() see no server there and leave the parent's
 *     alone. The console's descriptors are all close-on-exec.
 * 11. The control socket has mode 0600. Every connecting peer is checked with
 *     SO_PEERCRED: one of another user (root excepted) is turned away before
 *     anything it sends is read. Protocol: every reply is the header line
 *     "<status> <length>\n" followed by length bytes of reply text. On
 *     connecting, a client first gets a greeting, MURN_CTL_OK with "murn
 *     console of process <pid>\n", or MURN_CTL_REFUSED with the reason, after
 *     which the server hangs up. Then it sends one command per line of at
 *     most MURN_CTL_MAX_LINE bytes, ended by "\n" or "\r\n" (as for
 *     murn_ctl_exec()), and gets one reply per line, in order. A line that
 *     holds no line break within MURN_CTL_MAX_LINE + 2 bytes gets the
 *     overlong-line error, and the rest of it, up to its line break, is
 *     skipped. The socket is removed when
 *     serving stops and when the serving process exits (not a forked
 *     child's exit). A client's wait does not hold up the others; stopping
 *     the server ends it with an error reply that goes nowhere.
 *     A scenario travels as the line "apply - N" followed by its N lines
 *     (blank and comment lines included, so that the reply numbers them as
 *     the file does), at most MURN_CTL_MAX_SCENARIO bytes in all, and gets
 *     one reply; an overlong line counts as one line, refused, and a larger
 *     scenario is refused whole once its N lines are in.
 *     A client that sends no complete line for the idle limit (while the
 *     console is not running a command of its own) is hung up, after a
 *     MURN_CTL_REFUSED reply "error: hung up: no complete command within
 *     <ms> ms" when its socket takes one; a blank line is a command and
 *     keeps it. The limit is MURN_CTL_IDLE_MS, read from the environment by
 *     murn_ctl_serve(): milliseconds, 0 for none, 60000 without it. A client
 *     beyond MURN_CTL_MAX_CLIENTS is refused with "<n> clients connected
 *     already, the longest idle for <s> s (idle clients are hung up after
 *     <s> s)" ("none of them idle", "(no idle limit)" as the case is).
 * 12. Built-ins (modules initialised through murn_ctl_module_init). enable
 *     takes, in any order before data=:
 *       filters  arg1=V .. arg4=V (decimal or 0x hex; the occasion's argument
 *                must equal V), tid=T (only that thread), pid=P (only that
 *                process), caller=OBJECT (arg4, the address of the code that
 *                made the call, lies in the loaded object OBJECT, named by
 *                its file name, path or soname: murn-run --libc's FIPs pass
 *                their caller there);
 *       triggers skip=N (N >= 0), every=N (N >= 1), prob=P (a percentage,
 *                0 < P <= 100, up to 4 decimals), seed=S (unsigned 64-bit;
 *                without it a seed is drawn; with prob= the reply and the
 *                log give the seed in use);
 *       action=fail (fires: returns 1), errno with errno=NAME|N (sets errno,
 *                then fires), sleep with ms=N (sleeps, returns 0), pause with
 *                optional timeout=MS (blocks until wakeup, disable, a
 *                re-arming or the timeout, then returns 0), abort (flushes
 *                the log and aborts), log (one line, returns 0), short with
 *                optional bytes=N (fires; the injection point takes N, or 0
 *                for its own default, with murn_ctl_short_bytes()), eintr
 *                (sets errno to EINTR, then fires); or a client's action by
 *                id or name (client rows first).
 *     An armed occasion meets, in order: the filters, the client's
 *     comparator (a rejection there counts nothing), skip (the first N
 *     occasions pass by), every (of the rest the every-th, 2*every-th, ...
 *     go on), prob (each of those fires with probability P%); what is left
 *     runs the action, and the repeat count counts those runs. A seeded prob
 *     fires at the same occasions every time and on every target (threads
 *     reaching it together share one sequence of draws). Each occasion is
 *     judged under one arming, whose action runs, with that arming's
 *     parameters: one during which the console arms or disarms the FIP
 *     again (from its filters to its count) is refused and counted by
 *     neither. hits counts the armed occasions since the last arming, fired
 *     the runs of its action (those the repeat count counts down);
 *     wait's default is fired=1 within timeout=10000, and a timeout is
 *     refused (MURN_CTL_ERROR) with the counts reached.
 * 13. Scenarios (apply). Lines may be enable, disable, wait and wakeup;
 *     blank lines and lines whose first word starts with '#' are skipped
 *     (a '#' later in a line is part of it). Every line is checked first,
 *     as its command checks it; if one is refused, none runs, and the reply
 *     is one line "error: line <n>: <the command's message>". Otherwise the
 *     lines run in order, each reply line headed "line <n>: ", then
 *     "applied <k> lines". The lines between two waits run with no other
 *     command between them; a wait holds no lock, so that other commands
 *     (another client's wakeup, say) run while it waits, and the lines after
 *     it are checked again, all of them, before the next runs. A wait that
 *     times out, or a line refused on that second check, ends the scenario
 *     with MURN_CTL_ERROR: the lines before it stay applied, as its reply
 *     says. FILE is read by the process (a regular file of at most
 *     MURN_CTL_MAX_SCENARIO bytes; otherwise refused with the reason, the
 *     system's for a file it cannot open); murnctl reads the file itself
 *     and sends the socket form (convention 11).
 * 14. Sessions. scope=session arms a FIP for the control-socket connection
 *     that sent the enable: when that connection closes, however it closes
 *     (the client exits, is killed, is hung up as idle, or serving stops),
 *     the console disarms it, as disable would, and logs it. A later arming
 *     of the FIP without scope=session (scope=process, the default), by any
 *     client, or a disable, takes it away from the session. murn_ctl_exec
 *     has no connection and refuses scope=session. A forked child keeps its
 *     copies of such FIPs armed.
 */
#ifndef MURN_CTL_H
#define MURN_CTL_H

#include <stddef.h>

#include "murn.h"

#if defined(MURN_CTL_BUILDING_LIBRARY)
#define MURN_CTL_API __attribute__((visibility("default")))
#else
#define MURN_CTL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- limits and statuses ------------------------------------------------- */

/* Longest command line, in bytes, its line break not counted. */
#define MURN_CTL_MAX_LINE 4096

/* Clients the control socket serves at once; further ones are turned away. */
#define MURN_CTL_MAX_CLIENTS 8

/* Largest scenario (apply, convention 13), in bytes, its line breaks counted. */
#define MURN_CTL_MAX_SCENARIO 65536

/* Command status. */
#define MURN_CTL_OK 0        /* done; the reply holds its result */
#define MURN_CTL_ERROR 1     /* refused; the reply is one line "error: ...", nothing changed */
#define MURN_CTL_REFUSED 2   /* control socket only: the connection itself was turned away */
#define MURN_CTL_NO_MEMORY 3 /* no reply could be allocated; nothing changed */

/* ---- functions ----------------------------------------------------------- */

/* Runs one command line (NUL-terminated, conventions 2 to 6) and stores its
 * reply in *reply. Returns its status. A NULL line is a command error; a NULL
 * reply pointer runs nothing and returns MURN_CTL_ERROR. */
MURN_CTL_API int murn_ctl_exec(const char *line, char **reply);

/*
 * Starts the control socket (convention 11) on one thread of its own. path
 * NULL means the process's default path, DIR/<pid>/ctl.sock with DIR
 * "$XDG_RUNTIME_DIR/murn" when XDG_RUNTIME_DIR names an absolute directory of
 * this user that only the user may enter (and the whole path fits a socket
 * address), else "/tmp/murn-<uid>". The console creates DIR and DIR/<pid>
 * with mode 0700 and refuses an existing one that is a symbolic link, not a
 * directory, owned by another user, or open to group or others (EPERM, and
 * a log line "<murn_ctl> cannot serve the control socket: ..." that names
 * the directory, its owner and the remedy: XDG_RUNTIME_DIR, or having the
 * directory removed); a socket left at the default path by an earlier process with the same id is
 * replaced. A path given by the caller holds 1 to 107 bytes (EINVAL,
 * ENAMETOOLONG), must not exist yet (EADDRINUSE) and lies in a directory of
 * the caller's choosing.
 *
 * The idle limit of convention 11 comes from MURN_CTL_IDLE_MS at this call.
 *
 * Returns 0, EBUSY while serving already, EINVAL for a MURN_CTL_IDLE_MS that
 * is not a decimal number of milliseconds within 32 bits, or the errno value
 * of the failure.
 */
MURN_CTL_API int murn_ctl_serve(const char *path);

/* Ends the control socket: joins its thread, hangs up on every client and
 * removes the socket (and, for the default path, its DIR/<pid> directory).
 * Does nothing while not serving. */
MURN_CTL_API void murn_ctl_stop(void);

/* Copies the path being served into buffer (size bytes, NUL included).
 * Returns 0, ENOENT while not serving, or ERANGE when it does not fit (or
 * buffer is NULL). */
MURN_CTL_API int murn_ctl_socket_path(char *buffer, size_t size);

/*
 * Initialises module like fip_module_init (same arguments, same result),
 * adding the console's built-in triggers and actions. libmurn.so gets a copy
 * of the client's action table (the client's table is never written)
 * followed by the rows "fail", "errno", "sleep", "pause", "abort", "log",
 * "short" and "eintr", whose ids follow the largest id of the client's rows and of the action ids
 * the module's FIPs were declared with, in that order; and a comparator of
 * the console's, which applies the triggers of the FIP's arming and calls
 * comparator, the client's, when the triggers' order says. The client's
 * handlers and comparator get the client's user data untouched. An armed
 * occasion meets the arming's filters (arg1..arg4, tid, pid), then the
 * client's comparator, then the triggers (skip, every, prob), and what
 * passes them all runs the FIP's action. A client row
 * named like a built-in keeps its name: a lookup by name finds the client's
 * row first. A FIP armed without trigger options behaves as after
 * fip_module_init. Initialising a module again replaces its table; the
 * console keeps every table it built (an evaluation may still use one), so
 * its memory grows with each initialisation. Without memory for the table,
 * the module is initialised through fip_module_init as given.
 */
MURN_CTL_API int32_t murn_ctl_module_init(const char *module, int32_t num_actions,
                                          fip_usr_input_handler_fn usr_input_handler,
                                          fip_comparator_fn comparator, fip_action_t *actions);

/* For an injection point whose FIP has just fired on this thread: 1 when the
 * firing was the built-in action short, storing its bytes=N in *bytes (0
 * when the arming gave none: the injection point transfers its own share,
 * murn-run --libc's half); 0 otherwise. Taken once: a second call for the
 * same firing returns 0. */
MURN_CTL_API int murn_ctl_short_bytes(const fip_entry_t *fip, size_t *bytes);

#ifdef __cplusplus
}
#endif

#endif /* MURN_CTL_H */
