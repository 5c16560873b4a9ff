// SPDX-License-Identifier: MIT
// The console's comparator, which applies the filters and triggers of an
// occasion, and what it hands the handler of the same evaluation.
#pragma once

#include <cstdint>

#include "fip_state.hpp"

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
// of the row that the FIP's action id names.
std::int32_t client_action(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                           std::uintptr_t arg4, void *user_data) noexcept;

// For a handler, on entry: the FIP the console's comparator just let through
// on this thread, its fired count counted when the occasion was armed; with
// `armed`, not counted but told, for a handler that counts the firing itself
// later. Null when that was not FIP fip_id (an evaluation the comparator
// could not place).
FipState *take_occasion(std::int32_t fip_id, bool *armed = nullptr) noexcept;

}  // namespace murn::ctl
