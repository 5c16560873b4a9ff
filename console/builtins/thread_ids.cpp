// SPDX-License-Identifier: MIT
// Each thread keeps its ids from its first look, marked with the number of
// forks the process had made then: a forked child (whose one thread has new
// ids) counts one more, so the ids are read again there.
#include "thread_ids.hpp"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

std::atomic<unsigned> forks{1};

struct Ids {
    unsigned forks = 0;  // 0: not read yet
    pid_t tid = 0;
    pid_t pid = 0;
};

thread_local Ids ids;

void count_fork_in_child() noexcept {
    forks.fetch_add(1, std::memory_order_relaxed);
}

const Ids &this_thread_ids() noexcept {
    const unsigned now = forks.load(std::memory_order_relaxed);
    if (ids.forks != now) {
        ids.tid = gettid();
        ids.pid = getpid();
        ids.forks = now;
    }
    return ids;
}

}  // namespace

void follow_forks() noexcept {
    pthread_atfork(nullptr, nullptr, count_fork_in_child);
}

pid_t current_tid() noexcept {
    return this_thread_ids().tid;
}

pid_t current_pid() noexcept {
    return this_thread_ids().pid;
}

}  // namespace murn::ctl
