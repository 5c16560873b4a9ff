// SPDX-License-Identifier: MIT
// The claims sit in one array that grows by doubling and never shrinks; a
// process has few of them, so the lookups are linear.
#include "session_claims.hpp"

#include <cstdio>
#include <cstdlib>

namespace murn::ctl {

namespace {

Claim *claims = nullptr;
std::size_t claim_count = 0;
std::size_t claim_capacity = 0;

Claim *claim_of(const fip_entry_t &fip) noexcept {
    for (std::size_t i = 0; i < claim_count; ++i) {
        if (claims[i].fip == &fip) {
            return &claims[i];
        }
    }
    return nullptr;
}

void remove_at(std::size_t i) noexcept {
    claims[i] = claims[--claim_count];
}

}  // namespace

bool reserve_claim() noexcept {
    if (claim_count < claim_capacity) {
        return true;
    }
    const std::size_t capacity = claim_capacity == 0 ? 8 : claim_capacity * 2;
    auto *grown = static_cast<Claim *>(std::realloc(claims, capacity * sizeof(Claim)));
    if (grown == nullptr) {
        return false;
    }
    claims = grown;
    claim_capacity = capacity;
    return true;
}

void claim(const fip_entry_t &fip, const char *module, std::int32_t id, SessionId owner) noexcept {
    Claim *held = claim_of(fip);
    if (owner == 0) {
        if (held != nullptr) {
            remove_at(static_cast<std::size_t>(held - claims));
        }
        return;
    }
    if (held == nullptr) {
        if (claim_count == claim_capacity) {
            return;  // the caller reserved room first
        }
        held = &claims[claim_count++];
    }
    held->fip = &fip;
    std::snprintf(held->module, sizeof held->module, "%s", module);
    held->id = id;
    held->owner = owner;
}

std::optional<Claim> take_claim(SessionId owner) noexcept {
    for (std::size_t i = 0; i < claim_count; ++i) {
        if (claims[i].owner == owner) {
            const Claim taken = claims[i];
            remove_at(i);
            return taken;
        }
    }
    return std::nullopt;
}

}  // namespace murn::ctl
