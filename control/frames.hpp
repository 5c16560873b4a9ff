// SPDX-License-Identifier: MIT
// Evaluations in flight and the changes of arming made under them: which
// blob a comparator or handler may use, which evaluations are admitted to a
// FIP's handler, and the countdown. frames.cpp opens with the protocol.
#pragma once

#include <cstdint>

#include "murn.h"
#include "platform/thread_state.hpp"

namespace murn {

enum class Caller { injection_point, direct };

struct Home;

// One evaluation of a record on its thread, from before its action is looked
// up to after the handler, kept on the evaluating thread's stack. Its fields
// belong to frames.cpp.
struct Frame {
    fip_entry_t *record;
    void *blob;                // held for the callbacks: not released while this frame holds it
    Home *home;                // the lock and list the frame is linked into; null once it left
    const ThreadState *owner;  // the evaluating thread
    Frame *outer;              // the evaluation of this thread it is nested in, or null
    Frame *next;
    Frame *prev;
    std::uint32_t changes;     // the record's change count as the evaluation began (until linked)
    bool admitted;    // to the handler
    bool counted;     // admitted against the repeat count
    bool superseded;  // another thread armed or disarmed the record since the arming this frame
                      // was judged under (before the admission: refused) or admitted to (after)
    bool orphaned;    // the record let go of the blob: its last holder releases it
    bool own_change;  // this thread armed or disarmed the record during the evaluation
};

class Evaluation {
public:
    // Starts evaluating fip under its current arming, before anything of
    // that arming is read: links the frame and holds fip's current blob
    // (when fip holds none, it notes the record's change count, and the
    // admission links it).
    Evaluation(ThreadState &thread, fip_entry_t &fip) noexcept;
    // Leaves: after the handler, counts the firing down; unlinks the frame
    // and, when that was the last holder of a blob the record let go of,
    // releases it (or leaves it to the next change of arming, see
    // frames.cpp).
    ~Evaluation();
    Evaluation(const Evaluation &) = delete;
    Evaluation &operator=(const Evaluation &) = delete;

    // The blob for the comparator and, once admitted, for the handler.
    void *blob() const noexcept { return frame_.blob; }

    // After the comparator accepted: admitted to the arming it was judged
    // under (whose blob the handler then gets), or refused: an evaluation
    // whose record another thread armed or disarmed since it began, an
    // injection point whose FIP is disarmed (unless its own comparator
    // disarmed or armed it), or one beyond the firings left. An arming or
    // disarming by the evaluating thread itself is the arming it is judged
    // under from then on. A thread's evaluation nested in its own
    // evaluation of the record is admitted, counted against nothing, unless
    // another thread changed the record since it began.
    bool admit(Caller caller) noexcept;

private:
    void link_frame(bool at_admission) noexcept;
    void leave() noexcept;

    ThreadState &thread_;
    Frame frame_;
};

// fip_enable's and fip_disable's work on a record they addressed.
void arm(ThreadState &thread, fip_entry_t &fip, std::int32_t repeat_count, std::int32_t action_id,
         void *blob) noexcept;
void disarm(ThreadState &thread, fip_entry_t &fip) noexcept;

// Every stripe, in index order, for a reader of every record's arming
// fields (the armed counts' seeding); released again.
void hold_stripes() noexcept;
void release_stripes() noexcept;

// For the library's fork handlers: every lock of the frames, in the order
// of the protocol; released again in the parent; in the child, reset, with
// the frames of every thread but the forking one forgotten.
void hold_frames_for_fork() noexcept;
void release_frames_after_fork() noexcept;
void reset_frames_in_child(const ThreadState &forking) noexcept;

}  // namespace murn
