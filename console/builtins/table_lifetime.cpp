// SPDX-License-Identifier: MIT
#include "table_lifetime.hpp"

#include <cstring>
#include <new>

#include "platform/lock.hpp"

namespace murn::ctl {

// Sequentially consistent throughout: a reader's count comes before its
// load of the table, and the retiring store before the looks at the counts,
// in one order that every thread sees; a reader that loaded a table before
// it was replaced was then counted when a side was seen empty, or had left.
TableRead::TableRead(const ModuleState &module) noexcept
    : module_(module), side_(module.table_side.load(std::memory_order_seq_cst) & 1u) {
    module_.table_readers[side_].fetch_add(1, std::memory_order_seq_cst);
    table_ = module_.table.load(std::memory_order_seq_cst);
}

TableRead::~TableRead() {
    module_.table_readers[side_].fetch_sub(1, std::memory_order_release);
}

ClientComparator client_comparator_of(const ModuleState &module) noexcept {
    const TableRead read(module);
    const ConsoleTable *table = read.table();
    return table != nullptr ? ClientComparator{true, table->client_comparator} : ClientComparator{};
}

fip_action_fn client_handler_of(const ModuleState &module, std::int32_t action_id) noexcept {
    const TableRead read(module);
    const ConsoleTable *table = read.table();
    for (std::int32_t i = 0; table != nullptr && i < table->client_rows; ++i) {
        if (table->rows[i].id == action_id) {
            return table->client_handlers[i];
        }
    }
    return nullptr;
}

struct KeptRows {
    const fip_action_t *rows;
    std::int32_t count;
    KeptRows *next;
};

const fip_action_t *kept_rows(const ModuleState &module, const fip_action_t *rows, std::int32_t count) noexcept {
    for (const KeptRows *kept = module.kept_rows; kept != nullptr; kept = kept->next) {
        if (kept->count == count &&
            std::memcmp(kept->rows, rows, static_cast<std::size_t>(count) * sizeof(fip_action_t)) == 0) {
            return kept->rows;
        }
    }
    return nullptr;
}

bool keep_rows(ModuleState &module, fip_action_t *rows, std::int32_t count) noexcept {
    auto *kept = new (std::nothrow) KeptRows{rows, count, module.kept_rows};
    if (kept == nullptr) {
        return false;
    }
    module.kept_rows = kept;
    return true;
}

void free_table(ConsoleTable *table) noexcept {
    if (table != nullptr) {
        delete[] table->client_handlers;
        delete table;
    }
}

namespace {

constexpr std::uint8_t both_sides = 3;

// How long initialisation waits for a side's readers to leave: long enough
// for a reader that was preempted inside to be scheduled again, not so long
// that a thread stopped inside one holds initialisation up for more than a
// few milliseconds.
constexpr unsigned most_looks = 200;

// Moves new readers to the other side, then waits a while for those of
// this side to leave; whether it was seen empty.
bool drain_side(ModuleState &module) noexcept {
    const std::uint32_t side = module.table_side.fetch_add(1, std::memory_order_seq_cst) & 1u;
    for (unsigned n = 0;; ++n) {
        if (module.table_readers[side].load(std::memory_order_seq_cst) == 0) {
            return true;
        }
        if (n == most_looks) {
            return false;
        }
        back_off(n);
    }
}

}  // namespace

void publish_table(ModuleState &module, ConsoleTable *table) noexcept {
    const ConsoleTable *replaced = module.table.exchange(table, std::memory_order_seq_cst);
    if (replaced != nullptr) {
        // Initialisation's own from here on: no reader writes a table.
        auto *retired = const_cast<ConsoleTable *>(replaced);
        retired->drained = 0;
        retired->next_retired = module.retired;
        module.retired = retired;
    }
    // Each side drained in turn: the tables retired until now can be held
    // by no reader of a side seen empty.
    std::uint8_t empty = 0;
    for (int round = 0; round < 2; ++round) {
        const std::uint32_t side = module.table_side.load(std::memory_order_relaxed) & 1u;
        if (drain_side(module)) {
            empty = static_cast<std::uint8_t>(empty | (1u << side));
        }
    }
    ConsoleTable **link = &module.retired;
    while (ConsoleTable *retired = *link) {
        retired->drained = static_cast<std::uint8_t>(retired->drained | empty);
        if (retired->drained == both_sides) {
            *link = retired->next_retired;
            free_table(retired);
        } else {
            link = &retired->next_retired;
        }
    }
}

void forget_readers_in_child(ModuleState &module) noexcept {
    module.table_readers[0].store(0, std::memory_order_relaxed);
    module.table_readers[1].store(0, std::memory_order_relaxed);
}

}  // namespace murn::ctl
