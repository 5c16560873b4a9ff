// SPDX-License-Identifier: MIT
#include "crash_handler.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "console/unwind.hpp"
#include "load_map.hpp"
#include "record_text.hpp"
#include "tools/common/backtrace_lines.hpp"

namespace murn::run {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t alternate_stack_size = 64 * 1024;
// The threads a dump signals; a process with more has the first ones recorded.
constexpr std::size_t most_threads = 4096;

char path[PATH_MAX];
struct sigaction previous[NSIG];
// The thread inside the fatal handler: a second fault there goes straight on.
std::atomic<long> crashing{0};
long tids[most_threads];
// Set while this thread unwinds in a handler: an unwinder that gives up
// with abort(), or faults, on a signal frame it cannot read (seen under
// qemu-ppc) comes back here, and the record keeps the first frame only.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf *unwinding = nullptr;

long own_tid() {
    return syscall(SYS_gettid);
}

int open_file() {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The record's first lines: its heading and the thread's frames.
void add_frames(RecordText &text, const void *context) {
    std::uintptr_t frames[most_frames];
    std::size_t n = 1;
    sigjmp_buf escape;
    if (sigsetjmp(escape, 1) == 0) {
        unwinding = &escape;
        n = ctl::unwind_interrupted(context, frames, most_frames);
    } else {
        frames[0] = ctl::context_pc(context);
    }
    unwinding = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        text.add("frame ").add_hex(frames[i]).add("\n");
    }
}

void on_fatal(int signal, siginfo_t *info, void *context) {
    if (unwinding != nullptr) {
        siglongjmp(*unwinding, 1);
    }
    const int saved_errno = errno;
    const long tid = own_tid();
    long none = 0;
    if (crashing.compare_exchange_strong(none, tid) || none != tid) {
        const int fd = open_file();
        if (fd >= 0) {
            RecordText text;
            text.add("crash ").add_decimal(getpid()).add(" ").add_decimal(tid).add(" ").add_decimal(signal).add(" ");
            text.add_decimal(info->si_code).add(" ").add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).add("\n");
            add_frames(text, context);
            text.write_to(fd);
            copy_load_map(fd, "map ");
            write_text(fd, "end\n");
            close(fd);
        }
    }
    // What handled the signal before takes it: a fault comes again as the
    // instruction runs again; a signal that was sent is sent again, and
    // comes once this handler returns.
    sigaction(signal, &previous[signal], nullptr);
    if (info->si_code <= 0) {
        raise(signal);
    }
    errno = saved_errno;
}

// The other threads of this process, from /proc/self/task.
std::size_t other_threads(long self) {
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    std::size_t n = 0;
    alignas(8) char buffer[4096];
    for (long got; (got = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
        // struct linux_dirent64: inode, offset, the record's length, type, name.
        constexpr long length_at = 16;
        constexpr long name_at = 19;
        for (long at = 0; at + name_at < got;) {
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + length_at, sizeof length);
            long tid = 0;
            for (const char *c = buffer + at + name_at; *c >= '0' && *c <= '9'; ++c) {
                tid = tid * 10 + (*c - '0');
            }
            if (tid > 0 && tid != self && n < most_threads) {
                tids[n++] = tid;
            }
            if (length == 0) {
                break;
            }
            at += length;
        }
    }
    close(dir);
    return n;
}

void on_dump(int, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    const pid_t pid = getpid();
    const long tid = own_tid();
    const bool asked_by_a_thread = info->si_code == SI_TKILL && info->si_pid == pid;
    const int fd = open_file();
    if (fd >= 0) {
        RecordText text;
        std::size_t others = 0;
        if (asked_by_a_thread) {
            text.add("thread ").add_decimal(pid).add(" ").add_decimal(tid).add("\n");
        } else {
            others = other_threads(tid);
            text.add("dump ").add_decimal(pid).add(" ").add_decimal(tid).add(" ").add_decimal(others + 1).add("\n");
        }
        add_frames(text, context);
        text.write_to(fd);
        if (!asked_by_a_thread) {
            copy_load_map(fd, "map ");
        }
        write_text(fd, "end\n");
        close(fd);
        // The others write theirs once this record is whole.
        for (std::size_t i = 0; i < others; ++i) {
            syscall(SYS_tgkill, pid, tids[i], dump_signal());
        }
    }
    errno = saved_errno;
}

// A stack of this thread's for the handlers, unless it has one: a stack
// overflow leaves none to run them on.
void alternate_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    void *stack = mmap(nullptr, alternate_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        return;
    }
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = alternate_stack_size;
    sigaltstack(&alternate, nullptr);
}

void handle(int signal, void (*handler)(int, siginfo_t *, void *), struct sigaction *before) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, before);
}

}  // namespace

void install_crash_handlers() {
    const char *file = std::getenv(backtraces_variable);
    if (file == nullptr || *file != '/' || std::strlen(file) >= sizeof path) {
        return;
    }
    std::memcpy(path, file, std::strlen(file) + 1);
    alternate_stack();
    for (const int signal : fatal_signals) {
        handle(signal, on_fatal, &previous[signal]);
    }
    handle(dump_signal(), on_dump, nullptr);
}

}  // namespace murn::run
