// SPDX-License-Identifier: MIT
// The FIPs armed with scope=session, each with the control-socket connection
// that owns it: when that connection closes, the console disarms them. Only
// the console's commands touch the table, under the command lock.
#pragma once

#include <cstdint>
#include <optional>

#include "murn.h"
#include "registry/record_layout.hpp"

namespace murn::ctl {

// A control-socket connection; 0 is none (murn_ctl_exec).
using SessionId = std::uint64_t;

struct Claim {
    const fip_entry_t *fip;
    char module[module_name_size];
    std::int32_t id;
    SessionId owner;
};

// Room for one more claim, so that claiming after an arming cannot fail;
// false when memory ran out.
bool reserve_claim() noexcept;

// The FIP is owned by `owner` from now on, or by no session for owner 0.
void claim(const fip_entry_t &fip, const char *module, std::int32_t id, SessionId owner) noexcept;

// Removes one claim of `owner` and returns it; nullopt when none is left.
std::optional<Claim> take_claim(SessionId owner) noexcept;

}  // namespace murn::ctl
