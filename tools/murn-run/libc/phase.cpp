// SPDX-License-Identifier: MIT
#include "phase.hpp"

#include <atomic>

#include "interposer.h"
#include "murn_ctl.h"
#include "murn_scope.hpp"
#include "root_table.hpp"
#include "settings.hpp"
#include "tools/murn-run/the_program.hpp"

namespace murn::libc {

namespace {

enum class Phase : int { before_main, in_main, ending };

std::atomic<Phase> phase{Phase::before_main};
std::atomic<bool> initialised{false};

// Once per process: the console gives the module its built-in triggers and
// actions; murn-run's preloaded library runs the start-up lines that name it.
void initialise_module() noexcept {
    if (initialised.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const MurnScope scope;
    read_settings();
    find_murn_objects();
    // Under --under, the tool that runs the program has no module libc.
    if (run::is_the_program() && module_walked()) {
        murn_ctl_module_init("libc", 0, nullptr, nullptr, nullptr);
    }
}

__attribute__((constructor)) void at_load() {
    read_settings();
    if (from_startup()) {
        initialise_module();
    }
}

}  // namespace

bool faults_open() noexcept {
    return phase.load(std::memory_order_acquire) == Phase::in_main || from_startup();
}

}  // namespace murn::libc

extern "C" void murn_libc_main_starts(void) {
    murn::libc::initialise_module();
    murn::libc::phase.store(murn::libc::Phase::in_main, std::memory_order_release);
}

extern "C" void murn_libc_main_ends(void) {
    murn::libc::phase.store(murn::libc::Phase::ending, std::memory_order_release);
}
