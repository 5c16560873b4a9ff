// SPDX-License-Identifier: MIT
// murn_ctl_module_init: a module's initialisation with the console's
// comparator and a table of the client's rows followed by the built-in
// actions' rows, built here (never at evaluation); the table it replaces goes
// once no evaluation can read it (table_lifetime.hpp).
#include <cstring>
#include <new>

#include "builtin_actions.hpp"
#include "builtins.hpp"
#include "comparator_slots.hpp"
#include "console/module_index.hpp"
#include "module_registry.hpp"
#include "murn_ctl.h"
#include "occasion.hpp"
#include "platform/lock.hpp"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"
#include "table_lifetime.hpp"
#include "thread_ids.hpp"

namespace murn::ctl {

namespace {

// Serialises the console's initialisations, which build and publish states.
murn::Mutex init_mutex;
bool following_forks = false;

bool client_id(const ConsoleTable &table, std::int32_t id) noexcept {
    for (std::int32_t i = 0; i < table.client_rows; ++i) {
        if (table.rows[i].id == id) {
            return true;
        }
    }
    return false;
}

// The built-in rows' ids: the six after the largest of the client's ids and
// of the action ids the records were declared with, so that neither a client
// row nor a fixed action is ever shadowed; when no six ids are left above
// them, the lowest positive ids that no client row has.
void assign_builtin_ids(ConsoleTable &table, std::int32_t declared_max) noexcept {
    std::int32_t top = declared_max > 0 ? declared_max : 0;
    for (std::int32_t i = 0; i < table.client_rows; ++i) {
        top = table.rows[i].id > top ? table.rows[i].id : top;
    }
    const bool room_above = top <= INT32_MAX - builtin_count;
    std::int32_t next = room_above ? top + 1 : 1;
    for (std::int32_t k = 0; k < builtin_count; ++k) {
        while (!room_above && client_id(table, next)) {
            ++next;
        }
        table.builtin_ids[k] = next++;
    }
}

// The rows libmurn.so is given for the table: an earlier initialisation's
// array when it holds the same rows, else `rows`, kept from now on; null
// when there is no memory for keeping it (rows then freed).
const fip_action_t *shared_rows(ModuleState &module, fip_action_t *rows, std::int32_t count) noexcept {
    if (const fip_action_t *kept = kept_rows(module, rows, count)) {
        delete[] rows;
        return kept;
    }
    if (!keep_rows(module, rows, count)) {
        delete[] rows;
        return nullptr;
    }
    return rows;
}

ConsoleTable *build_table(ModuleState &module, std::int32_t num_actions, const fip_action_t *actions,
                          fip_comparator_fn comparator) noexcept {
    const std::int32_t client_rows = actions != nullptr && num_actions > 0 ? num_actions : 0;
    const auto rows = static_cast<std::size_t>(client_rows) + builtin_count;
    auto *table = new (std::nothrow) ConsoleTable{};
    auto *row_storage = new (std::nothrow) fip_action_t[rows]();
    auto *handlers = new (std::nothrow) fip_action_fn[rows]();
    if (table == nullptr || row_storage == nullptr || handlers == nullptr) {
        delete table;
        delete[] row_storage;
        delete[] handlers;
        return nullptr;
    }
    table->rows = row_storage;
    table->client_handlers = handlers;
    table->client_rows = client_rows;
    table->client_comparator = comparator;
    if (client_rows > 0) {
        std::memcpy(row_storage, actions, static_cast<std::size_t>(client_rows) * sizeof(fip_action_t));
    }
    for (std::int32_t i = 0; i < client_rows; ++i) {
        handlers[i] = row_storage[i].handler;
        // A row without a handler never fires: it stays so.
        if (row_storage[i].handler != nullptr) {
            row_storage[i].handler = &client_action;
        }
    }
    assign_builtin_ids(*table, module.declared_action_max);
    for (std::int32_t k = 0; k < builtin_count; ++k) {
        fip_action_t &row = row_storage[client_rows + k];
        const auto action = static_cast<Builtin>(k);
        const std::string_view name = builtin_name(action);
        row.id = table->builtin_ids[k];
        std::memcpy(row.name, name.data(), name.size());
        row.handler = builtin_handler(action);
    }
    table->rows = shared_rows(module, row_storage, static_cast<std::int32_t>(rows));
    if (table->rows == nullptr) {
        free_table(table);
        return nullptr;
    }
    return table;
}

std::int32_t largest_declared_action(ModuleState &module) noexcept {
    std::int32_t top = 0;
    for (std::int32_t i = 0; i < module.fip_count; ++i) {
        const std::int32_t id = relaxed_load(module.fips[i].record->action_id);
        top = id > top ? id : top;
    }
    return top;
}

}  // namespace

}  // namespace murn::ctl

extern "C" MURN_CTL_API int32_t murn_ctl_module_init(const char *module, int32_t num_actions,
                                                     fip_usr_input_handler_fn usr_input_handler,
                                                     fip_comparator_fn comparator, fip_action_t *actions) {
    using namespace murn::ctl;
    const murn::LockGuard lock(init_mutex);
    fip_root_t *root = find_module(module);
    ModuleState *state = root != nullptr ? find_module_state(root->name) : nullptr;
    if (root != nullptr && state == nullptr) {
        if (!following_forks) {
            follow_forks();
            following_forks = true;
        }
        state = register_module(*root);
        if (state != nullptr) {
            state->declared_action_max = largest_declared_action(*state);
        }
    }
    ConsoleTable *table = state != nullptr ? build_table(*state, num_actions, actions, comparator) : nullptr;
    if (table == nullptr) {
        // An unknown module gets fip_module_init's own outcome; without
        // memory for our table the module goes without the built-ins.
        return fip_module_init(module, num_actions, usr_input_handler, comparator, actions);
    }
    const std::int32_t rows = table->client_rows + builtin_count;
    fip_action_t *const published_rows = const_cast<fip_action_t *>(table->rows);  // libmurn.so only reads them
    publish_table(*state, table);
    return fip_module_init(module, rows, usr_input_handler, comparator_for(*state), published_rows);
}
