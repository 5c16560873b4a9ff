// SPDX-License-Identifier: MIT
// libmurn_run.so, the library murn-run preloads into a program. It takes the
// program's fip_module_init (and murn_ctl_module_init) calls and sends them
// through the console's murn_ctl_module_init, so that every module gets the
// built-in triggers and actions; right after a module's first
// initialisation it runs the start-up lines that name the module through
// murn_ctl_exec; and it serves the control socket from start-up when asked.
//
// Under murn-run --under, it acts only in the process whose executable is
// the program's: in the debugger (or any other process before the program)
// it forwards each call to the definition behind it and changes nothing,
// so that the environment reaches the program whole.
//
// murn_ctl_module_init itself calls fip_module_init, which lands here again:
// a call made while this thread is inside the console's initialisation goes
// straight to libmurn.so's, so the module is initialised once, with the
// console's result and log lines.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/console_log.hpp"
#include "console/server/runtime_dir.hpp"
#include "crash_handler.hpp"
#include "fip_counts.hpp"
#include "log_policy.hpp"
#include "murn.h"
#include "murn_ctl.h"
#include "start_lines.hpp"
#include "the_program.hpp"

#define MURN_RUN_EXPORT __attribute__((visibility("default")))

namespace murn::run {
namespace {

using init_fn = std::int32_t (*)(const char *, std::int32_t, fip_usr_input_handler_fn, fip_comparator_fn,
                                 fip_action_t *);

struct State {
    init_fn library_init = nullptr;  // libmurn.so's fip_module_init
    init_fn console_init = nullptr;  // libmurn_ctl.so's murn_ctl_module_init
    std::vector<StartLine> lines;
    std::vector<bool> claimed;  // a line runs once, at its module's first initialisation
    int report_fd = -1;         // to murn-run; -1: this process reports at its exit
    int lines_fd = -1;          // the file of the lines, until read for good
    struct stat report {};      // what report_fd was when murn-run made it
    pid_t owner = 0;            // the process that read the lines
    bool serve = false;
    bool acting = true;         // false: not the program of --under
};

// On the heap, set up by the first call of whoever comes first (another
// library's constructor may initialise a module before ours runs) and never
// destroyed: threads may still initialise modules while the process exits.
State *state = nullptr;
pthread_once_t setup_once = PTHREAD_ONCE_INIT;
// Guards `claimed` only; held for no call out, so a fork never finds it
// held by a thread that waits for another lock.
pthread_mutex_t claim_mutex = PTHREAD_MUTEX_INITIALIZER;
thread_local bool in_console_init = false;

init_fn next_definition(const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "murn-run: %s not found after the preloaded library: %s\n", name, dlerror());
        std::abort();
    }
    return reinterpret_cast<init_fn>(found);
}

// The lines in the file the variable names; none, said on stderr, when the
// descriptor is not that file any more (a program that closed it before
// starting this one, say), so that no process runs unarmed unannounced.
std::vector<StartLine> read_lines(const char *value, int &fd) {
    struct stat named {};
    fd = named_descriptor(value, S_IFREG, named);
    std::string text;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                break;
            }
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        text.resize(done);
    }
    if (fd < 0 || text.size() != static_cast<std::size_t>(st.st_size)) {
        std::fprintf(stderr,
                     "murn-run: the start-up lines are not there to read in process %ld (descriptor %s): none of "
                     "them arms its modules\n",
                     static_cast<long>(getpid()), value);
        return {};
    }
    return decode_lines(text);
}

void is_true(const char *name, bool &flag) {
    const char *value = std::getenv(name);
    flag = value != nullptr && std::strcmp(value, "1") == 0;
}

// Unless --follow: what the program's children would inherit of us goes,
// from LD_PRELOAD (libmurn_libc.so's entry too), the hand-over variables
// and the descriptors.
void leave_children_free() {
    const char *entry = std::getenv(preload_variable);
    const char *libc_entry = std::getenv(libc_preload_variable);
    const int entry_dirs[2] = {entry != nullptr ? entry_directory(entry) : -1,
                               libc_entry != nullptr ? entry_directory(libc_entry) : -1};
    if (const char *preload = std::getenv("LD_PRELOAD"); preload != nullptr && entry != nullptr) {
        std::string rest = without_entry(preload, entry);
        for (const char *other : {libc_entry, static_cast<const char *>(std::getenv(runtime_variable))}) {
            if (other != nullptr) {
                rest = without_entry(rest, other);
            }
        }
        if (rest.empty()) {
            unsetenv("LD_PRELOAD");
        } else {
            setenv("LD_PRELOAD", rest.c_str(), 1);
        }
    }
    for (const char *name : handover_variables) {
        unsetenv(name);
    }
    for (const int fd : {state->report_fd, entry_dirs[0], entry_dirs[1]}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // Read once, in this process only.
    if (state->lines_fd >= 0) {
        close(state->lines_fd);
        state->lines_fd = -1;
    }
}

// One line to murn-run.
void report(const std::string &line) {
    // The program may have closed the descriptor and reused its number.
    if (!is_named_file(state->report_fd, S_IFSOCK, state->report)) {
        return;
    }
    const std::string text = line + "\n";
    // Never SIGPIPE: murn-run may be gone.
    static_cast<void>(send(state->report_fd, text.data(), text.size(), MSG_NOSIGNAL));
}

void lock_claims() {
    pthread_mutex_lock(&claim_mutex);
}
void unlock_claims() {
    pthread_mutex_unlock(&claim_mutex);
}

void setup() {
    state = new (std::nothrow) State;
    if (state == nullptr) {
        std::fputs("murn-run: no memory for the preloaded library's state\n", stderr);
        std::abort();
    }
    state->library_init = next_definition("fip_module_init");
    state->console_init = next_definition("murn_ctl_module_init");
    state->acting = is_the_program();
    if (!state->acting) {
        return;
    }
    read_log_setting();
    if (const char *value = std::getenv(lines_variable)) {
        state->lines = read_lines(value, state->lines_fd);
    }
    state->claimed.assign(state->lines.size(), false);
    state->report_fd = named_descriptor(std::getenv(report_variable), S_IFSOCK, state->report);
    state->owner = getpid();
    report(started_report);
    read_count_settings();
    install_crash_handlers();
    pthread_atfork(lock_claims, unlock_claims, unlock_claims);
    is_true(serve_variable, state->serve);
    bool follow = false;
    is_true(follow_variable, follow);
    if (!follow) {
        leave_children_free();
    } else {
        unsetenv(target_variable);  // the program's children act as the program does
    }
}

void ensure_setup() {
    pthread_once(&setup_once, setup);
}

// "INDEX" for a line that armed, "INDEX REASON" for one the console refused
// (the first line of its reply).
void report_ran(std::size_t index, std::string_view refusal) {
    std::string line = std::to_string(index);
    if (!refusal.empty()) {
        line.append(" ").append(refusal.substr(0, 512));
    }
    report(line);
}

void run_line(std::size_t index) {
    const StartLine &line = state->lines[index];
    char *reply = nullptr;
    const int status = murn_ctl_exec(line.text.c_str(), &reply);
    std::string_view refusal;
    if (status != MURN_CTL_OK) {
        const char *text = reply != nullptr ? reply : "error: no memory for the reply\n";
        refusal = std::string_view(text, std::strcspn(text, "\n"));
        refusal = refusal.empty() ? "error: refused" : refusal;
        std::fprintf(stderr, "murn-run: %s: %.*s\n", line.place.c_str(), static_cast<int>(refusal.size()), text);
        ctl::log_event("start-up line %s refused: %.*s", line.place.c_str(), static_cast<int>(refusal.size()), text);
    }
    report_ran(index, refusal);
    std::free(reply);
}

// The lines waiting for this module, in order, each claimed once.
void run_lines_of(const char *module) {
    if (module == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < state->lines.size(); ++i) {
        lock_claims();
        const bool mine = !state->claimed[i] && state->lines[i].module == module;
        if (mine) {
            state->claimed[i] = true;
        }
        unlock_claims();
        if (mine) {
            run_line(i);
        }
    }
}

std::int32_t through_console(const char *module, std::int32_t num_actions, fip_usr_input_handler_fn handler,
                             fip_comparator_fn comparator, fip_action_t *actions) {
    in_console_init = true;
    const std::int32_t result =
        state->console_init(module, num_actions, handler, comparator_for(module, comparator), actions);
    in_console_init = false;
    settle_log();
    after_module_init(module);
    run_lines_of(module);
    return result;
}

// Either interposed function: inside the console's initialisation, the
// definition it stands in front of; otherwise through the console.
std::int32_t initialise(init_fn State::*next, const char *module, std::int32_t num_actions,
                        fip_usr_input_handler_fn handler, fip_comparator_fn comparator, fip_action_t *actions) {
    ensure_setup();
    if (!state->acting) {
        return (state->*next)(module, num_actions, handler, comparator, actions);
    }
    if (in_console_init) {
        // libmurn.so's own: its one-time setup opens the log.
        const std::int32_t result = (state->*next)(module, num_actions, handler, comparator, actions);
        settle_log();
        return result;
    }
    return through_console(module, num_actions, handler, comparator, actions);
}

__attribute__((constructor)) void at_load() {
    ensure_setup();
    if (state->acting && state->serve) {
        if (const int error = murn_ctl_serve(nullptr); error != 0) {
            char why[512];
            char base[ctl::socket_path_size];
            const bool explained = error == EPERM && ctl::serving_base(base, sizeof base) &&
                                   ctl::unusable_directory(base, geteuid(), why, sizeof why);
            std::fprintf(stderr, "murn-run: cannot serve the control socket: %s\n",
                         explained ? why : std::strerror(error));
        }
    }
}

// Whichever thread calls exit runs this, while other threads may still
// evaluate FIPs: the counts read only atomics and memory never freed.
// Without murn-run to tell, this process names the lines no module took.
__attribute__((destructor)) void at_exit() {
    write_counts();
    if (state == nullptr || state->report_fd >= 0 || state->owner != getpid()) {
        return;
    }
    lock_claims();
    for (std::size_t i = 0; i < state->lines.size(); ++i) {
        if (!state->claimed[i]) {
            std::fprintf(stderr, "murn-run: %s: module %s was never initialised\n", state->lines[i].place.c_str(),
                         state->lines[i].module.c_str());
        }
    }
    unlock_claims();
}

}  // namespace
}  // namespace murn::run

extern "C" MURN_RUN_EXPORT std::int32_t fip_module_init(const char *module, std::int32_t num_actions,
                                                        fip_usr_input_handler_fn usr_input_handler,
                                                        fip_comparator_fn comparator, fip_action_t *actions) {
    return murn::run::initialise(&murn::run::State::library_init, module, num_actions, usr_input_handler, comparator,
                                 actions);
}

extern "C" MURN_RUN_EXPORT std::int32_t murn_ctl_module_init(const char *module, std::int32_t num_actions,
                                                             fip_usr_input_handler_fn usr_input_handler,
                                                             fip_comparator_fn comparator, fip_action_t *actions) {
    return murn::run::initialise(&murn::run::State::console_init, module, num_actions, usr_input_handler, comparator,
                                 actions);
}
