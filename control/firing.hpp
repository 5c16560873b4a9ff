// SPDX-License-Identifier: MIT
// Taking firings from a FIP's repeat count when evaluations race.
//
// A firing runs the handler and is then counted down, in that order. Under
// concurrency that alone would let every thread that found the FIP armed run
// its handler, however small the count: so an evaluation is first admitted,
// and no more evaluations are admitted at once than the count has firings
// left. A thread's own nested evaluation of a record, and an evaluation whose
// comparator armed or disarmed the record itself, are always admitted: a
// single thread sees exactly the plain order.
#pragma once

#include <cstdint>

#include "blob_hold.hpp"
#include "murn.h"

namespace murn {

enum class Caller { injection_point, direct };

// The calling thread evaluates fip while this lives.
class EvaluationScope {
public:
    explicit EvaluationScope(const fip_entry_t *fip) noexcept;
    ~EvaluationScope();
    EvaluationScope(const EvaluationScope &) = delete;
    EvaluationScope &operator=(const EvaluationScope &) = delete;

private:
    bool pushed_;
};

struct Admission {
    bool admitted = false;
    bool counted = false;  // holds a place among the record's evaluations in flight
};

// Admits the current evaluation of fip to run its handler, which then gets
// the blob of the arming it was admitted to, held by `hold`. An injection
// point whose FIP another thread disarmed meanwhile (its last firing taken,
// or disarmed) is not admitted; nor is one beyond the firings left.
Admission admit(fip_entry_t &fip, Caller caller, BlobHold &hold) noexcept;

// After the handler: leaves the evaluations in flight and counts the firing
// down (0: no limit; any other value is decremented, wrapping at the 32-bit
// bounds, and the FIP disarms when it reaches 0).
void finish(fip_entry_t &fip, const Admission &admission) noexcept;

// Arming and disarming tell that the calling thread changed fip itself.
void note_own_change(const fip_entry_t *fip) noexcept;

}  // namespace murn
