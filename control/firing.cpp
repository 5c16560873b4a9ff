// SPDX-License-Identifier: MIT
#include "firing.hpp"

#include <cstddef>

#include "record_lock.hpp"
#include "registry/record_access.hpp"

namespace murn {

namespace {

// The records the calling thread is evaluating, innermost last.
constexpr std::size_t max_depth = 8;
thread_local const fip_entry_t *evaluating[max_depth];
thread_local bool changed_by_own_thread[max_depth];
thread_local std::size_t depth;

// Evaluations in flight, per record, for the records that lock stripes share.
// Only records being evaluated at this moment take a place.
constexpr std::size_t places_per_lock = 8;
struct InFlight {
    const fip_entry_t *fip;
    std::uint32_t count;
};
// Each set is guarded by the record lock of the records that share it.
InFlight in_flight[record_lock_count][places_per_lock];

InFlight *place_of(const fip_entry_t *fip, bool take) noexcept {
    InFlight *set = in_flight[record_lock_index(fip)];
    InFlight *free_place = nullptr;
    for (std::size_t i = 0; i < places_per_lock; ++i) {
        if (set[i].fip == fip) {
            return &set[i];
        }
        if (set[i].fip == nullptr && free_place == nullptr) {
            free_place = &set[i];
        }
    }
    if (take && free_place != nullptr) {
        free_place->fip = fip;
        free_place->count = 0;
        return free_place;
    }
    return nullptr;
}

// Firings left in the count: a negative count runs 2^32 - |count| times.
std::uint32_t firings_left(std::int32_t count) noexcept {
    return static_cast<std::uint32_t>(count);
}

}  // namespace

EvaluationScope::EvaluationScope(const fip_entry_t *fip) noexcept : pushed_(depth < max_depth) {
    if (pushed_) {
        evaluating[depth] = fip;
        changed_by_own_thread[depth] = false;
        ++depth;
    }
}

EvaluationScope::~EvaluationScope() {
    if (pushed_) {
        --depth;
    }
}

void note_own_change(const fip_entry_t *fip) noexcept {
    for (std::size_t i = 0; i < depth; ++i) {
        if (evaluating[i] == fip) {
            changed_by_own_thread[i] = true;
        }
    }
}

Admission admit(fip_entry_t &fip, Caller caller, BlobHold &hold) noexcept {
    bool own = depth > 0 && evaluating[depth - 1] == &fip && changed_by_own_thread[depth - 1];
    for (std::size_t i = 0; i + 1 < depth; ++i) {
        own = own || evaluating[i] == &fip;  // nested in its own evaluation
    }
    const LockGuard lock(record_lock(&fip));
    Admission admission;
    if (!own) {
        if (caller == Caller::injection_point && relaxed_load(fip.enabled) == 0) {
            return admission;
        }
        const std::int32_t count = relaxed_load(fip.repeat_count);
        if (count != 0) {
            // With every place taken (more records of one lock evaluating at
            // once than there are places) the evaluation runs uncounted.
            InFlight *place = place_of(&fip, true);
            if (place != nullptr) {
                if (place->count >= firings_left(count)) {
                    return admission;
                }
                ++place->count;
                admission.counted = true;
            }
        }
    }
    admission.admitted = true;
    hold.hold_instead(relaxed_load(fip.user_data));
    return admission;
}

void finish(fip_entry_t &fip, const Admission &admission) noexcept {
    const LockGuard lock(record_lock(&fip));
    if (admission.counted) {
        InFlight *place = place_of(&fip, false);
        if (place != nullptr && --place->count == 0) {
            place->fip = nullptr;
        }
    }
    const std::int32_t count = relaxed_load(fip.repeat_count);
    if (count != 0) {
        const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) - 1u);
        relaxed_store(fip.repeat_count, left);
        if (left == 0) {
            relaxed_store(fip.enabled, 0);
        }
    }
}

}  // namespace murn
