// SPDX-License-Identifier: MIT
// The console's comparator, which applies the filters and triggers of an
// occasion, and what it hands the handler of the same evaluation.
#pragma once

#include <cstdint>

#include "fip_state.hpp"
#include "triggers.hpp"

namespace murn::ctl {

// The console's verdict on an occasion of FIP fip_id of module `state`
// (null: refused).
std::int32_t occasion_verdict(ModuleState *state, std::int32_t fip_id, const char *module, std::uintptr_t arg1,
                              std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept;

// The comparator that finds the module by its name (comparator_slots.hpp
// gives most modules one that needs no lookup).
std::int32_t console_comparator(std::int32_t fip_id, const char *module, std::uintptr_t arg1, std::uintptr_t arg2,
                                std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) noexcept;

// The handler of every client row with a handler: runs the client's handler
// of the row that the occasion's action id names.
std::int32_t client_action(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                           std::uintptr_t arg4, void *user_data) noexcept;

// What the console's comparator let through, as the arming that judged it
// had it: libmurn.so admits an evaluation only under the arming its
// comparator ran under, so this is the admitting arming's.
struct Occasion {
    FipState *fip = nullptr;   // null: none
    bool armed = false;        // counted in hits, its firing to be counted in fired
    std::uint32_t epoch = 0;   // the console's arming that counted it
    std::int32_t action_id = 0;
    ActionParameters parameters;
};

// For a handler, on entry: the occasion the console's comparator just let
// through on this thread, or one whose fip is null when that was not FIP
// fip_id (an evaluation the comparator could not place).
Occasion take_occasion(std::int32_t fip_id) noexcept;

// Counts the occasion's firing in fired, when it was armed and its arming
// still counts.
void count_fired(const Occasion &occasion) noexcept;

}  // namespace murn::ctl
