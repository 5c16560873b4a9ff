// SPDX-License-Identifier: MIT
#include <cstdint>
#include "platform/lock.hpp"

#include "log/debug_log.hpp"
#include "log/diagnostic.hpp"
#include "registry.hpp"
#include "section_walk.hpp"

namespace {

// Serialises module initialisation, so the one-time setup runs exactly once
// even when modules start on several threads, and a module's numbering is
// never interleaved with another initialisation of it.
murn::Mutex init_mutex;

// Raised once, by the first fip_module_init of the process; never lowered.
std::int32_t fip_init_done = 0;

void run_one_time_setup() {
    if (fip_init_done != 0) {
        return;
    }
    murn::count_all_modules();
    fip_init_done += 1;
    // Opened before the lookup so that a first call's diagnostic reaches it.
    static_cast<void>(murn::open_debug_log());
}

}  // namespace

extern "C" MURN_API int32_t fip_module_init(const char *module, int32_t num_actions,
                                            fip_usr_input_handler_fn usr_input_handler,
                                            fip_comparator_fn comparator, fip_action_t *actions) {
    const murn::LockGuard lock(init_mutex);
    run_one_time_setup();

    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        murn::log_diagnostic("fip_module_init", "Can't recognize module %s", murn::printable(module));
        return 1;
    }

    murn::relaxed_store(root->num_actions, num_actions);
    murn::relaxed_store(root->actions, actions);
    murn::relaxed_store(root->usr_input_handler, usr_input_handler);
    murn::relaxed_store(root->comparator, comparator);
    murn::relaxed_store(root->num_fips, murn::count_fips(*root));

    std::int32_t next_id = 1;
    for (std::int32_t i = 0; i < murn::relaxed_load(root->num_fips); ++i) {
        fip_entry_t *entry = murn::entry_at(*root, i);
        murn::relaxed_store(entry->id, next_id++);
        murn::relaxed_store(entry->action_fixed, murn::relaxed_load(entry->action_id) != 0 ? 1 : 0);
    }
    return 0;
}
