// SPDX-License-Identifier: MIT
// Keeping a FIP's blob alive for the callbacks that received it.
//
// The record owns its blob, and arming or disarming releases the blob it
// held. A comparator or handler running on another thread, or the handler
// that disarmed its own FIP, may still be using that blob: an evaluation
// holds the blob it hands out, and a blob the record lets go of while held is
// released by the last holder to let go of it.
#pragma once

#include "murn.h"

namespace murn {

class BlobHold {
public:
    // Holds fip's current blob.
    explicit BlobHold(const fip_entry_t &fip) noexcept;
    ~BlobHold();
    BlobHold(const BlobHold &) = delete;
    BlobHold &operator=(const BlobHold &) = delete;

    void *blob() const noexcept { return blob_; }

    // Under fip's record lock, once at most: holds blob instead of the one
    // held so far (an evaluation's admission to the latest arming).
    void hold_instead(void *blob) noexcept;

private:
    const fip_entry_t &fip_;
    void *blob_ = nullptr;
    bool held_ = false;            // false: none held, or every hold of the lock taken
    void *release_later_ = nullptr;  // let go of under a lock, released when this ends
};

// Under fip's record lock, with the blob that fip let go of: true when an
// evaluation holds it, whose last holder then releases it; false when the
// caller releases it.
bool defer_release(const fip_entry_t &fip, void *blob) noexcept;

// Releases a blob (NULL: nothing). Never under a lock: mtrack_free is the
// platform's and may take time.
void release_blob(void *blob) noexcept;

}  // namespace murn
