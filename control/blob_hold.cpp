// SPDX-License-Identifier: MIT
#include "blob_hold.hpp"

#include <cstddef>
#include <cstdint>

#include "mtrack.h"
#include "record_lock.hpp"
#include "registry/record_access.hpp"

namespace murn {

namespace {

// The blobs held at this moment, per record lock: as many as callbacks of
// that lock's records run at once with distinct blobs. Each set is guarded by
// its record lock. With a set full an evaluation runs without a hold, and a
// blob its record lets go of meanwhile is released at once.
constexpr std::size_t holds_per_lock = 16;
struct Held {
    void *blob;
    std::uint32_t holders;  // 0: a free entry
    bool orphaned;          // its record let go of it: the last holder releases it
};
Held held[record_lock_count][holds_per_lock];

Held *find(Held *set, const void *blob) noexcept {
    for (std::size_t i = 0; i < holds_per_lock; ++i) {
        if (set[i].holders != 0 && set[i].blob == blob) {
            return &set[i];
        }
    }
    return nullptr;
}

bool hold(Held *set, void *blob) noexcept {
    if (blob == nullptr) {
        return false;
    }
    if (Held *h = find(set, blob); h != nullptr) {
        ++h->holders;
        return true;
    }
    for (std::size_t i = 0; i < holds_per_lock; ++i) {
        if (set[i].holders == 0) {
            set[i] = {blob, 1, false};
            return true;
        }
    }
    return false;
}

// The blob to release when this was its last holder and its record let go.
void *let_go(Held *set, const void *blob) noexcept {
    Held *h = find(set, blob);
    if (h == nullptr || --h->holders != 0) {
        return nullptr;
    }
    void *release = h->orphaned ? h->blob : nullptr;
    *h = {nullptr, 0, false};
    return release;
}

Held *set_of(const fip_entry_t &fip) noexcept {
    return held[record_lock_index(&fip)];
}

}  // namespace

void release_blob(void *blob) noexcept {
    if (blob != nullptr) {
        mtrack_free(blob);
    }
}

BlobHold::BlobHold(const fip_entry_t &fip) noexcept : fip_(fip) {
    const LockGuard lock(record_lock(&fip));
    blob_ = relaxed_load(fip.user_data);
    held_ = hold(set_of(fip), blob_);
}

BlobHold::~BlobHold() {
    void *release_now = nullptr;
    if (held_) {
        const LockGuard lock(record_lock(&fip_));
        release_now = let_go(set_of(fip_), blob_);
    }
    release_blob(release_now);
    release_blob(release_later_);
}

void BlobHold::hold_instead(void *blob) noexcept {
    if (blob == blob_) {
        return;
    }
    Held *set = set_of(fip_);
    void *const previous = blob_;
    const bool previous_held = held_;
    blob_ = blob;
    held_ = hold(set, blob);
    if (previous_held) {
        release_later_ = let_go(set, previous);
    }
}

bool defer_release(const fip_entry_t &fip, void *blob) noexcept {
    Held *h = find(set_of(fip), blob);
    if (h == nullptr) {
        return false;
    }
    h->orphaned = true;
    return true;
}

}  // namespace murn
