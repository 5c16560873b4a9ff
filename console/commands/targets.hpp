// SPDX-License-Identifier: MIT
// What a command names, looked up and checked before it acts: a module by
// its word, the record of one of its FIPs with what an enable or disable
// reads of it, and the console's states of them that wakeup, stats and wait
// read. Each lookup that fails has replied why.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/builtins/builtins.hpp"
#include "console/reply.hpp"
#include "murn.h"
#include "registry/module_table.hpp"
#include "registry/record_layout.hpp"
#include "words.hpp"

namespace murn::ctl {

// The module that a word names; the name is copied into `name` for the
// library's calls.
fip_root_t *module_named(std::string_view word, char (&name)[module_name_size]) noexcept;

// Replies that the word names no module; returns MURN_CTL_ERROR.
int unknown_module(Reply &reply, std::string_view word) noexcept;

// The record an enable or disable works on, and what its checks read.
struct Target {
    char name[module_name_size];
    fip_root_t *root;
    fip_entry_t *fip;
    ModuleTable table;
};

// Module and FIP of an enable or disable, checked in the order an operator
// fixes them: the name, the module's state, then the FIP, whose id a FIP
// named by name gets here.
int find_target(Reply &reply, std::string_view module_word, FipWord &fip, Target &target) noexcept;

// The id of a FIP named by name, from the module's declarations; replies
// why when the module has no FIP of that name. A FIP given by id is left
// as it is.
int resolve_fip(Reply &reply, const fip_root_t &root, const char *module_name, FipWord &fip) noexcept;

// The console's state of a module initialised through murn_ctl_module_init,
// or null after replying why there is none.
ModuleState *builtins_of(Reply &reply, const char *name) noexcept;

// The console's states of a module, and of one of its FIPs, that a counter
// command names.
struct CounterTarget {
    char name[module_name_size];
    fip_root_t *root = nullptr;
    ModuleState *module = nullptr;
    FipState *fip = nullptr;
    std::int32_t id = 0;
};

// The module only, or FIP `id` of it too.
int find_counters(Reply &reply, std::string_view module_word, CounterTarget &target) noexcept;
int find_counters(Reply &reply, std::string_view module_word, FipWord &fip, CounterTarget &target) noexcept;

}  // namespace murn::ctl
