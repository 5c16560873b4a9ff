// SPDX-License-Identifier: MIT
// The library's fork handlers: a child forked while other threads arm,
// evaluate, report or log finds every lock of the library free and none of
// their evaluations in flight. The prepare handler takes every lock in the
// one order in which the library ever nests them: module initialisation,
// the name index, the debug log (exclusive, once its writers have left),
// then the frames' stripes and shards (frames.cpp). The parent releases
// them; the child, whose only thread is the forking one, resets them.
#include <pthread.h>

#include "frames.hpp"
#include "log/debug_log.hpp"
#include "platform/thread_state.hpp"
#include "registry/registry.hpp"

namespace {

void before_fork() {
    murn::Bookkeeping::raise(murn::this_thread());
    murn::module_init_lock().lock();
    murn::name_index_lock().lock();
    murn::debug_log_lock().lock();
    murn::hold_frames_for_fork();
}

void in_parent() {
    murn::release_frames_after_fork();
    murn::debug_log_lock().unlock();
    murn::name_index_lock().unlock();
    murn::module_init_lock().unlock();
    murn::Bookkeeping::lower(murn::this_thread());
}

void in_child() {
    murn::reset_frames_in_child(murn::this_thread());
    murn::debug_log_lock().reset();
    murn::name_index_lock().unlock();
    murn::module_init_lock().unlock();
    murn::Bookkeeping::lower(murn::this_thread());
}

// Registered as the library is loaded: the console, loaded after it,
// registers its own later, so that its prepare handler (run first) takes the
// console's locks before these, as a console command nests them.
__attribute__((constructor)) void install_fork_handlers() {
    pthread_atfork(before_fork, in_parent, in_child);
}

}  // namespace
