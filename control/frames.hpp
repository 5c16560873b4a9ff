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

// One evaluation of a record on its thread, from before the comparator to
// after the handler, kept on the evaluating thread's stack. Its fields belong
// to frames.cpp.
struct Frame {
    fip_entry_t *record;
    void *blob;                // held for the callbacks: not released while this frame holds it
    Home *home;                // the lock and list the frame is linked into; null once it left
    const ThreadState *owner;  // the evaluating thread
    Frame *outer;              // the evaluation of this thread it is nested in, or null
    Frame *next;
    Frame *prev;
    bool admitted;    // to the handler
    bool counted;     // admitted against the repeat count
    bool superseded;  // another thread armed or disarmed the record after the admission
    bool orphaned;    // the record let go of the blob: its last holder releases it
    bool own_change;  // this thread armed or disarmed the record during the evaluation
};

class Evaluation {
public:
    // Starts evaluating fip: links the frame and holds fip's current blob
    // (when fip holds none, the admission links it).
    Evaluation(ThreadState &thread, fip_entry_t &fip) noexcept;
    // Leaves: after the handler, counts the firing down; unlinks the frame
    // and releases the blob it held when that was its last holder.
    ~Evaluation();
    Evaluation(const Evaluation &) = delete;
    Evaluation &operator=(const Evaluation &) = delete;

    // The blob for the comparator and, once admitted, for the handler.
    void *blob() const noexcept { return frame_.blob; }

    // After the comparator accepted: admitted to the current arming (whose
    // blob the handler then gets), or refused: an injection point whose FIP
    // is disarmed (unless its own comparator disarmed or armed it), or one
    // beyond the firings left. A thread's evaluation nested in its own
    // evaluation of the record is always admitted, and counted against
    // nothing.
    bool admit(Caller caller) noexcept;

private:
    void link_frame() noexcept;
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
