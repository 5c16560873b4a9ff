// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstdint>

#include "log/debug_log.hpp"
#include "log/diagnostic.hpp"
#include "platform/atomic_fields.hpp"
#include "platform/lock.hpp"
#include "platform/thread_state.hpp"
#include "registry.hpp"
#include "record_walk.hpp"

namespace {

// Serialises module initialisation, so the one-time setup runs exactly once
// even when modules start on several threads, and a module's numbering is
// never interleaved with another initialisation of it.
murn::Mutex init_mutex;

// Raised once, by the first fip_module_init of the process; never lowered.
std::int32_t fip_init_done = 0;

// Odd while fip_module_init stores a module's table, row count, handler and
// comparator (under init_mutex); readers take the fields between two equal
// even values. One counter for all modules: initialisation is rare.
std::atomic<std::uint32_t> table_generation{0};

void run_one_time_setup() {
    if (fip_init_done != 0) {
        return;
    }
    murn::count_all_modules();
    fip_init_done += 1;
    // Opened before the lookup so that a first call's diagnostic reaches it.
    static_cast<void>(murn::open_debug_log());
}

// A reader that loads any of these stores (acquire against release) then
// finds the generation moved on from the even value it started with. No
// standalone fence: ThreadSanitizer does not follow them.
void store_table(fip_root_t &root, std::int32_t num_actions, fip_usr_input_handler_fn usr_input_handler,
                 fip_comparator_fn comparator, fip_action_t *actions) noexcept {
    const std::uint32_t generation = table_generation.load(std::memory_order_relaxed);
    table_generation.store(generation + 1, std::memory_order_relaxed);
    murn::release_store(root.num_actions, num_actions);
    murn::release_store(root.actions, actions);
    murn::release_store(root.usr_input_handler, usr_input_handler);
    murn::release_store(root.comparator, comparator);
    murn::release_store(root.num_fips, murn::count_fips(root));
    table_generation.store(generation + 2, std::memory_order_release);
}

}  // namespace

namespace murn {

ModuleTable module_table(fip_root_t &root) noexcept {
    for (unsigned n = 0;; ++n) {
        const std::uint32_t before = table_generation.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            const ModuleTable table{murn::acquire_load(root.actions), murn::acquire_load(root.num_actions),
                                    murn::acquire_load(root.comparator)};
            if (table_generation.load(std::memory_order_relaxed) == before) {
                return table;
            }
        }
        back_off(n);
    }
}

Mutex &module_init_lock() noexcept {
    return init_mutex;
}

void count_all_modules() noexcept {
    for (fip_root_t &root : root_records()) {
        relaxed_store(root.num_fips, count_fips(root));
    }
}

}  // namespace murn

extern "C" MURN_API void fip_init(void) {
    murn::count_all_modules();
}

extern "C" MURN_API int32_t fip_module_init(const char *module, int32_t num_actions,
                                            fip_usr_input_handler_fn usr_input_handler,
                                            fip_comparator_fn comparator, fip_action_t *actions) {
    const murn::Held lock(murn::this_thread(), init_mutex);
    run_one_time_setup();

    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        murn::log_diagnostic("fip_module_init", "Can't recognize module %s", murn::printable(module));
        return 1;
    }

    store_table(*root, num_actions, usr_input_handler, comparator, actions);

    std::int32_t next_id = 1;
    for (std::int32_t i = 0; i < murn::relaxed_load(root->num_fips); ++i) {
        fip_entry_t *entry = murn::entry_at(*root, i);
        murn::relaxed_store(entry->id, next_id++);
        murn::relaxed_store(entry->action_fixed, murn::relaxed_load(entry->action_id) != 0 ? 1 : 0);
    }
    return 0;
}
