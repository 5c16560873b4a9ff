// SPDX-License-Identifier: MIT
// A thread that one of murn's objects starts (the console's socket and its
// workers) runs in murn's own scope from its first instruction: its start
// routine is called through start_as_murn's with a block that carries it.
#include <cstdlib>

#include "interposer.h"
#include "murn_scope.hpp"
#include "real_functions.h"

namespace murn::libc {

namespace {

struct Start {
    void *(*routine)(void *);
    void *arg;
};

void *start_as_murn(void *block) {
    const Start start = *static_cast<Start *>(block);
    real_free(block);
    ++scope_depth;
    return start.routine(start.arg);
}

}  // namespace

}  // namespace murn::libc

extern "C" void *murn_libc_thread_start(const void *caller, void *(**start)(void *), void **arg) {
    using namespace murn::libc;
    if (!in_murn_object(caller)) {
        return nullptr;
    }
    auto *block = static_cast<Start *>(real_malloc(sizeof(Start)));
    if (block == nullptr) {
        return nullptr;  // the thread starts as it is: its own calls are murn's still
    }
    *block = Start{*start, *arg};
    *start = start_as_murn;
    *arg = block;
    return block;
}

extern "C" void murn_libc_thread_not_started(void *block) {
    if (block != nullptr) {
        murn::libc::real_free(block);
    }
}
