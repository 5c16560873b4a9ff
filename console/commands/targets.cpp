// SPDX-License-Identifier: MIT
// The lookups of a command's module and FIP: the library's records found by
// name and id and checked for an arming, or the console's states of them.
#include "targets.hpp"

#include <cstring>

#include "console/fip_names.hpp"
#include "console/module_index.hpp"
#include "control/addressing.hpp"
#include "murn_ctl.h"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"
#include "words.hpp"

namespace murn::ctl {

namespace {

// The module's table and row count, read once for all of a command's checks
// and its reply. Not the library's snapshot (module_table): the generation
// that pairs them there is libmurn.so's own and not exported, so a
// fip_module_init of the module running meanwhile can leave this pair mixed.
ModuleTable table_of(fip_root_t &root) noexcept {
    return {acquire_load(root.actions), acquire_load(root.num_actions), acquire_load(root.comparator)};
}

// Null when the module may be armed, else why not: what fip_module_init
// leaves behind (numbered records and an action table) is what evaluation
// needs before an armed FIP can ever fire. A missing comparator accepts
// every occasion, so it is no reason.
const char *not_initialised_because(fip_root_t &root, const ModuleTable &table) noexcept {
    const std::int32_t n = relaxed_load(root.num_fips);
    if (n < 1) {
        return "no FIP records counted";
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (relaxed_load(entry_at(root, i)->id) != i + 1) {
            return "its FIPs are not numbered";
        }
    }
    if (table.actions == nullptr || table.rows < 1) {
        return "no action table";
    }
    return nullptr;
}

}  // namespace

fip_root_t *module_named(std::string_view word, char (&name)[module_name_size]) noexcept {
    if (word.size() >= module_name_size) {
        return nullptr;  // names hold at most 63 characters
    }
    std::memcpy(name, word.data(), word.size());
    name[word.size()] = '\0';
    return find_module(name);
}

int unknown_module(Reply &reply, std::string_view word) noexcept {
    return fail_quoting(reply, "unknown module ", word, "");
}

int resolve_fip(Reply &reply, const fip_root_t &root, const char *module_name, FipWord &fip) noexcept {
    if (!fip.by_name) {
        return MURN_CTL_OK;
    }
    const FipNames names(root);
    const std::int32_t index = names.index_of(fip.word);
    if (index >= 0) {
        fip.id = index + 1;
        return MURN_CTL_OK;
    }
    reply.format("error: module %s has no FIP named '", module_name);
    reply.quoted(fip.word);
    reply.append(names.found() ? "'\n" : "' (its image holds no FIP names to read: give the FIP id)\n");
    return MURN_CTL_ERROR;
}

int find_target(Reply &reply, std::string_view module_word, FipWord &fip, Target &target) noexcept {
    target.root = module_named(module_word, target.name);
    if (target.root == nullptr) {
        return unknown_module(reply, module_word);
    }
    target.table = table_of(*target.root);
    if (const char *why = not_initialised_because(*target.root, target.table)) {
        reply.format("error: module %s is not initialised (%s)\n", target.name, why);
        return MURN_CTL_ERROR;
    }
    if (const int status = resolve_fip(reply, *target.root, target.name, fip); status != MURN_CTL_OK) {
        return status;
    }
    const std::int32_t id = fip.id;
    target.fip = fip_by_id(*target.root, id);
    if (target.fip == nullptr) {
        reply.format("error: FIP id %d out of range 1..%d of module %s\n", static_cast<int>(id),
                     static_cast<int>(relaxed_load(target.root->num_fips)), target.name);
        return MURN_CTL_ERROR;
    }
    return MURN_CTL_OK;
}

ModuleState *builtins_of(Reply &reply, const char *name) noexcept {
    ModuleState *state = module_state(name);
    if (state == nullptr) {
        reply.format("error: module %s was not initialised through murn_ctl_module_init: it has no built-in "
                     "triggers, actions or counters\n",
                     name);
    }
    return state;
}

int find_counters(Reply &reply, std::string_view module_word, CounterTarget &target) noexcept {
    target.root = module_named(module_word, target.name);
    if (target.root == nullptr) {
        return unknown_module(reply, module_word);
    }
    target.module = builtins_of(reply, target.name);
    return target.module != nullptr ? MURN_CTL_OK : MURN_CTL_ERROR;
}

int find_counters(Reply &reply, std::string_view module_word, FipWord &fip, CounterTarget &target) noexcept {
    if (const int status = find_counters(reply, module_word, target); status != MURN_CTL_OK) {
        return status;
    }
    if (const int status = resolve_fip(reply, *target.root, target.name, fip); status != MURN_CTL_OK) {
        return status;
    }
    const std::int32_t id = fip.id;
    target.id = id;
    target.fip = fip_state(*target.module, id);
    if (target.fip == nullptr) {
        reply.format("error: FIP id %d out of range 1..%d of module %s\n", static_cast<int>(id),
                     static_cast<int>(target.module->fip_count), target.name);
        return MURN_CTL_ERROR;
    }
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
