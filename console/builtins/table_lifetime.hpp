// SPDX-License-Identifier: MIT
// How long a module's console tables live. Re-initialising a module
// publishes a new table; the one it replaces may still be read by an
// evaluation on another thread (the console's comparator and handlers) or
// by a command, so it is retired, and freed once no reader can hold it.
//
// Readers count themselves on one of two sides before they load the table
// and leave once they no longer use it; they never call out meanwhile. A
// table retired before a moment at which a side had no reader can no longer
// be held by a reader of that side; once that held for both sides, it goes.
// Initialisation moves new readers to the other side and waits a moment for
// the side they left to empty, one side and then the other, so that what it
// retired goes within the same call. A reader that stays longer (a thread
// stopped inside one) only delays the freeing to a later initialisation.
//
// The action rows libmurn.so is given are another matter: its evaluation
// reads them with no word to the console, so they are never freed. They are
// shared instead: an initialisation whose rows are those of an earlier one,
// byte for byte, is given that one's array, so that re-initialising with the
// same table costs nothing.
#pragma once

#include <cstdint>

#include "fip_state.hpp"

namespace murn::ctl {

// The module's current table while it lives (null before one is published).
// What it reads of the table must not be used after it.
class TableRead {
public:
    explicit TableRead(const ModuleState &module) noexcept;
    ~TableRead();
    TableRead(const TableRead &) = delete;
    TableRead &operator=(const TableRead &) = delete;

    const ConsoleTable *table() const noexcept { return table_; }

private:
    const ModuleState &module_;
    std::uint32_t side_;
    const ConsoleTable *table_;
};

// What an evaluation takes of the module's current table: whether there is
// one, and the client's comparator in it.
struct ClientComparator {
    bool table = false;
    fip_comparator_fn comparator = nullptr;
};
ClientComparator client_comparator_of(const ModuleState &module) noexcept;

// The client's handler of the first client row of the current table whose
// id is action_id; null for none, or a row without one.
fip_action_fn client_handler_of(const ModuleState &module, std::int32_t action_id) noexcept;

// The module's kept array with exactly these `count` rows, or null.
const fip_action_t *kept_rows(const ModuleState &module, const fip_action_t *rows, std::int32_t count) noexcept;

// Keeps `rows` (count rows, allocated with new[]) for as long as the process
// runs; false when there is no memory for keeping them.
bool keep_rows(ModuleState &module, fip_action_t *rows, std::int32_t count) noexcept;

// Publishes `table` as the module's current one, retires the one it
// replaces and frees the retired tables that no reader can hold any more,
// waiting a few milliseconds at most for readers to leave. Callers
// serialise the calls (murn_ctl_module_init's lock).
void publish_table(ModuleState &module, ConsoleTable *table) noexcept;

// Frees a table that was never published.
void free_table(ConsoleTable *table) noexcept;

// In a forked child, whose only thread reads no table.
void forget_readers_in_child(ModuleState &module) noexcept;

}  // namespace murn::ctl
