// SPDX-License-Identifier: MIT
// Evaluations in flight: blob holds, admission and the countdown.
//
// Every evaluation keeps a Frame on its own stack, linked into one list of
// running frames from before it reads its action until it leaves (after
// its handler, or at its rejection or refusal). What the protocol must know of
// the evaluations in flight is found in those lists: which blobs they hold,
// how many firings a record's admitted evaluations will take, whose
// countdown a change of arming voids. Nothing has a fixed size and nothing
// is allocated: the lists are as long as what runs, at any nesting depth.
//
// Lists and locks. Each list has a spin lock, held for a few loads and
// stores and never while calling out (blobs are released after unlocking):
//  - a stripe for each 64th of the record addresses (records a multiple of
//    2 KiB apart share one). Its list holds the frames that started on its
//    records while a repeat count limited them ("stripe-homed"); its lock
//    serialises every change of its records' arming fields (arming,
//    disarming, the countdown) and the counted admissions.
//  - a shard for each 16th of the threads (a thread takes the next shard at
//    its first evaluation). Its list holds the frames its threads started on
//    records with no limit ("shard-homed"), so that threads evaluating the
//    same record take different locks and never contend.
// A frame's home lock guards its links and the fields that other threads
// read or write: blob, counted, superseded, orphaned. changes, own_change,
// outer and ThreadState::innermost are the evaluating thread's own and need
// no lock (an unlinked frame's superseded too).
//
// Which arming an evaluation is judged under. Every change of arming also
// moves on a change count, one of 4096, chosen by the record's address like
// its stripe (records 128 KiB apart share one) and written under that
// stripe. An evaluation starts before it reads anything of the arming (its
// action, its blob): a linked frame is told of every change after its link
// (superseded), and an unlinked one notes the change count first and
// compares it when it links at the admission, where a difference supersedes
// it too (also, rarely, one made by a change of another record sharing the
// count). A superseded frame is refused, so that an evaluation fires only
// under the arming whose action, blob and comparator's verdict it got. The
// evaluating thread's own changes are the arming it is judged under from
// then on (they clear superseded and note the new count), as a thread alone
// sees the plain order.
//
// Lock order: a record's stripe before any shard, shards in index order. No
// one holds two stripes but the fork handler, which takes every stripe in
// index order before the shards, and the seeding of the armed counts
// (armed_counts.cpp), which takes every stripe in index order, and no shard,
// under the name index's lock.
//
// Who takes what:
//  start      home lock: links the frame and holds the record's blob. A
//             shard-homed start that then finds its record's stripe held
//             (a change of arming may be under way) links nothing: it lets
//             go and tries again once the stripe is free. A record that
//             holds no blob when the evaluation begins is started at the
//             admission instead, first thing (Evaluation's constructor).
//  admission  home lock. Refused when superseded. Admitted uncounted,
//             without a further check, when the thread is inside an
//             evaluation of the record already (an outer frame). Otherwise
//             refused when an injection point finds the FIP disarmed, unless
//             its own comparator disarmed or armed it (own_change); with a
//             repeat count, the frame moves to the stripe list if it is
//             shard-homed (stripe and shard) and is refused when the
//             record's counted, admitted, not superseded frames there take
//             every firing left, so that an evaluation whose comparator
//             re-armed the record counts against the re-arming like any
//             other. Admitted: the frame holds the current arming's blob
//             (another one only when its own thread re-armed the record).
//             Refused: the frame leaves within the same hold.
//  leave      home lock, and the stripe when a shard-homed frame counts
//             down: counts down unless superseded (0: no limit; the count
//             wraps at the 32-bit bounds; it disarms at 0) and unlinks.
//  arming     the record's stripe, and then every shard that holds a
//             frame or whose lock is taken: those are all the frames that
//             started before it (a shard found free and empty has none, and
//             later starts wait for the stripe). It
//             stores the fields, exchanges the blob, moves the change count
//             on, and walks those lists: the record's frames on other
//             threads become superseded, so a change by another thread is
//             never charged with their countdown nor admits them, and each
//             frame holding the blob let go of is marked orphaned. The
//             caller's own frames of the record get own_change instead.
//             After unlocking it releases the blob let go of when no frame
//             holds it (else makes room to leave it for later), and the
//             blobs left for later.
//  an orphan  a frame letting go of an orphaned blob (at admission, refusal
//             or leaving) takes "all": if no other frame holds it, the blob
//             is its to release, after unlocking.
// A firing takes 3 locks, a refusal 2, a rejection 2 when the record holds
// a blob and none when it holds none, each time the one home lock; a move
// to the stripe, a countdown from a shard and the last holder of an
// orphaned blob take more, a change of arming takes 1 + the shards with
// frames in them (none when nothing runs).
//
// The armed counts: every writer of an armed flag above reads the flag
// before its store, under the record's stripe, and tells the counts of a
// change between disarmed and armed: before the store that arms, after the
// one that disarms.
//
// What a reader without a lock may assume. The armed flag (FIP_CHECK, the
// scan) and the fields a report prints are read with relaxed loads: each
// value read is one that an operation stored. Arming stores the armed flag
// last, disarming first. A countdown to 0 stores the armed flag and then the
// count with release; a shard-homed admission, which runs beside
// countdowns, reads the count with acquire and then the flag, so a count of
// 0 comes with the flag the countdown left: it never admits past the last
// firing. Everything else is read under a lock that excludes its writers.
//
// Signals: every lock here is taken with the thread's bookkeeping depth
// raised, and an injection point that finds it raised returns 0 before it
// locks anything (evaluation.cpp), so a signal handler never waits on a lock
// its own thread holds. An evaluation may run in a signal handler that
// interrupted its thread inside the allocator (mtrack_alloc, malloc), where
// releasing a blob would wait on a lock the thread holds: so the last holder
// of an orphaned blob releases it only when its own thread armed or
// disarmed the record during it (that thread is not in a signal handler: no
// change of arming may be made from one); any other leaves it for the next
// change of arming, lock-free (blob_release.cpp).
//
// fork: the prepare handler takes every stripe, then every shard; the child
// resets them and unlinks every frame of another thread: those threads do
// not exist in the child, and their admissions and holds go with them (a
// blob only they held stays allocated there, and no release of it is
// expected any more).
#include "frames.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "armed_counts.hpp"
#include "blob_release.hpp"
#include "platform/atomic_fields.hpp"
#include "platform/lock.hpp"

namespace murn {

struct alignas(64) Home {
    SpinLock lock;
    // Written under the lock; an arming reads it without, to pass an empty
    // shard by.
    std::atomic<Frame *> frames{nullptr};
};

namespace {

constexpr std::size_t stripe_count = 64;
constexpr std::size_t shard_count = 16;
constexpr std::uint32_t every_shard = (1u << shard_count) - 1;

Home stripes[stripe_count];
Home shards[shard_count];
std::atomic<unsigned> shards_taken{0};

// A multiple of stripe_count: each change count belongs to one stripe.
constexpr std::size_t change_count_count = 4096;
std::atomic<std::uint32_t> change_counts[change_count_count];

Home &stripe_of(const fip_entry_t &fip) noexcept {
    // Records are 32-byte aligned: the low bits carry no information.
    return stripes[(reinterpret_cast<std::uintptr_t>(&fip) / alignof(fip_entry_t)) % stripe_count];
}

// Moved on, under the record's stripe, by every change of its arming.
std::atomic<std::uint32_t> &change_count_of(const fip_entry_t &fip) noexcept {
    return change_counts[(reinterpret_cast<std::uintptr_t>(&fip) / alignof(fip_entry_t)) % change_count_count];
}

Home &shard_of(ThreadState &thread) noexcept {
    if (thread.shard == 0) {
        thread.shard = shards_taken.fetch_add(1, std::memory_order_relaxed) % shard_count + 1;
    }
    return shards[thread.shard - 1];
}

bool stripe_homed(const Frame &frame) noexcept {
    return frame.home == &stripe_of(*frame.record);
}

Frame *first(const Home &home) noexcept {
    return home.frames.load(std::memory_order_relaxed);
}

void link(Home &home, Frame &frame) noexcept {
    frame.home = &home;
    frame.prev = nullptr;
    frame.next = first(home);
    if (frame.next != nullptr) {
        frame.next->prev = &frame;
    }
    home.frames.store(&frame, std::memory_order_relaxed);
}

void unlink(Frame &frame) noexcept {
    if (frame.prev != nullptr) {
        frame.prev->next = frame.next;
    } else {
        frame.home->frames.store(frame.next, std::memory_order_relaxed);
    }
    if (frame.next != nullptr) {
        frame.next->prev = frame.prev;
    }
    frame.home = nullptr;
}

// Calls f on every frame of the stripe's list, then of the shards in `held`
// (a bit for each shard index), which the caller holds with the stripe.
template <typename F>
void each_frame(Home &stripe, std::uint32_t held, F f) noexcept {
    for (Frame *p = first(stripe); p != nullptr; p = p->next) {
        f(*p);
    }
    for (std::size_t i = 0; i < shard_count; ++i) {
        if ((held & (1u << i)) != 0) {
            for (Frame *p = first(shards[i]); p != nullptr; p = p->next) {
                f(*p);
            }
        }
    }
}

// The locks an operation holds, from the least to the most.
enum class Reach {
    home,    // the frame's home
    stripe,  // the record's stripe, and the frame's home if that is a shard
    all,     // the record's stripe and every shard
};

class Locks {
public:
    Locks(ThreadState &thread, Home &stripe, Home *home, Reach reach) noexcept
        : bookkeeping_(thread), stripe_(stripe), home_(home), reach_(reach) {
        take();
    }
    ~Locks() { give_back(); }
    Locks(const Locks &) = delete;
    Locks &operator=(const Locks &) = delete;

    // Holds at least `reach` from now on; nothing is held in between.
    bool widen_to(Reach reach) noexcept {
        if (reach <= reach_) {
            return false;
        }
        give_back();
        reach_ = reach;
        take();
        return true;
    }

private:
    void take() noexcept {
        if (reach_ == Reach::home) {
            home_->lock.lock();
            return;
        }
        stripe_.lock.lock();
        if (reach_ == Reach::all) {
            for (Home &shard : shards) {
                shard.lock.lock();
            }
        } else if (home_ != &stripe_) {
            home_->lock.lock();
        }
    }

    void give_back() noexcept {
        if (reach_ == Reach::home) {
            home_->lock.unlock();
            return;
        }
        if (reach_ == Reach::all) {
            for (Home &shard : shards) {
                shard.lock.unlock();
            }
        } else if (home_ != &stripe_) {
            home_->lock.unlock();
        }
        stripe_.lock.unlock();
    }

    Bookkeeping bookkeeping_;
    Home &stripe_;
    Home *home_;
    Reach reach_;
};

// What a change of arming holds: the record's stripe, and then every shard
// with a frame in it or its lock held. Taking the stripe announces the
// change: a shard found free and empty after it has no frame that started
// before it. A start takes its shard's lock before it looks at the stripe's
// (both sequentially consistent), so either the change finds the shard's
// lock taken or the frame linked, or the start finds the stripe held and
// tries again once it is free (try_start).
class ArmingHold {
public:
    ArmingHold(ThreadState &thread, Home &stripe) noexcept : bookkeeping_(thread), stripe_(stripe) {
        stripe_.lock.lock();
        for (std::size_t i = 0; i < shard_count; ++i) {
            Home &shard = shards[i];
            if (shard.lock.held() || first(shard) != nullptr) {
                shard.lock.lock();
                held_ |= 1u << i;
            }
        }
    }
    ~ArmingHold() {
        for (std::size_t i = 0; i < shard_count; ++i) {
            if ((held_ & (1u << i)) != 0) {
                shards[i].lock.unlock();
            }
        }
        stripe_.lock.unlock();
    }
    ArmingHold(const ArmingHold &) = delete;
    ArmingHold &operator=(const ArmingHold &) = delete;

    // Every frame in flight that started before the change.
    template <typename F>
    void each_frame(F f) noexcept {
        murn::each_frame(stripe_, held_, f);
    }

private:
    Bookkeeping bookkeeping_;
    Home &stripe_;
    std::uint32_t held_ = 0;
};

// Links the frame into its home and holds the record's current blob; false,
// having linked nothing, while the record's stripe is held: a change of
// arming may have passed the shard by. Every holder of a stripe holds it for
// a few stores but the armed counts' seeding (once, over every record) and a
// fork. A stripe-homed start needs no look: it holds the stripe. Linked at
// the admission, a frame whose record's change count moved since it began is
// superseded; linked at the start, it has read nothing of the arming yet.
bool try_start(ThreadState &thread, Frame &frame, Home &stripe, Home &home, bool at_admission) noexcept {
    const Locks locks(thread, stripe, &home, Reach::home);
    if (&home != &stripe && stripe.lock.held()) {
        return false;
    }
    link(home, frame);
    frame.blob = relaxed_load(frame.record->user_data);
    if (at_admission && change_count_of(*frame.record).load(std::memory_order_relaxed) != frame.changes) {
        frame.superseded = true;
    }
    return true;
}

// Firings left in a count: a negative count runs 2^32 - |count| times.
std::uint32_t firings_left(std::int32_t count) noexcept {
    return static_cast<std::uint32_t>(count);
}

std::int32_t count_of(fip_entry_t &fip) noexcept {
    return acquire_load(fip.repeat_count);
}

// Under the record's stripe.
void count_down(fip_entry_t &fip) noexcept {
    const std::int32_t count = relaxed_load(fip.repeat_count);
    if (count == 0) {
        return;
    }
    const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) - 1u);
    // fip_action counts down disarmed records too: only a fall is counted.
    const bool falls = left == 0 && relaxed_load(fip.enabled) != 0;
    if (left == 0) {
        relaxed_store(fip.enabled, 0);
    }
    release_store(fip.repeat_count, left);
    if (falls) {
        armed_flag_fallen(fip);
    }
}

// Under "all": whether a frame other than `self` holds self's blob.
bool held_elsewhere(Home &stripe, const Frame &self) noexcept {
    bool held = false;
    each_frame(stripe, every_shard, [&](const Frame &f) {
        held = held || (&f != &self && f.record == self.record && f.blob == self.blob);
    });
    return held;
}

// Under the record's stripe.
std::uint32_t counted_in_flight(const Home &stripe, const fip_entry_t &fip) noexcept {
    std::uint32_t n = 0;
    for (const Frame *p = first(stripe); p != nullptr; p = p->next) {
        n += p->record == &fip && p->counted && !p->superseded ? 1u : 0u;
    }
    return n;
}

// The blob a frame lets go of is released by it when it was orphaned and
// no other frame holds it (under "all" when orphaned).
void *let_go(Home &stripe, const Frame &frame) noexcept {
    return frame.orphaned && !held_elsewhere(stripe, frame) ? frame.blob : nullptr;
}

bool nested_in_own_evaluation(const Frame &frame) noexcept {
    for (const Frame *f = frame.outer; f != nullptr; f = f->outer) {
        if (f->record == frame.record) {
            return true;
        }
    }
    return false;
}

// The fields of an arming change.
struct Change {
    bool enable;
    std::int32_t repeat_count;
    std::int32_t action_id;
    void *blob;
};

// Under "all": stores the change in the order lock-free readers rely on and
// returns the blob the record held before.
void *store_change(fip_entry_t &fip, const Change &change) noexcept {
    void *previous;
    if (change.enable) {
        if (relaxed_load(fip.action_fixed) == 0) {
            relaxed_store(fip.action_id, change.action_id);
        }
        relaxed_store(fip.repeat_count, change.repeat_count);
        previous = std::atomic_ref<void *>(fip.user_data).exchange(change.blob, std::memory_order_relaxed);
        release_store(fip.enabled, std::int32_t{1});
    } else {
        relaxed_store(fip.enabled, 0);
        previous = std::atomic_ref<void *>(fip.user_data).exchange(nullptr, std::memory_order_relaxed);
    }
    return previous;
}

// The record owns its blob from the moment it is stored; the one it let go
// of is released exactly once: here, when no frame holds it, else by the
// last of its holders (or the next change after it). Handed the blob it
// holds already, the record keeps it.
void change_arming(ThreadState &thread, fip_entry_t &fip, const Change &change) noexcept {
    Home &stripe = stripe_of(fip);
    void *release = nullptr;
    {
        ArmingHold hold(thread, stripe);
        const bool was_armed = relaxed_load(fip.enabled) != 0;
        if (change.enable && !was_armed) {
            armed_flag_rising(fip);
        }
        void *const previous = store_change(fip, change);
        if (!change.enable && was_armed) {
            armed_flag_fallen(fip);
        }
        std::atomic<std::uint32_t> &change_count = change_count_of(fip);
        const std::uint32_t changes = change_count.load(std::memory_order_relaxed) + 1;
        change_count.store(changes, std::memory_order_release);
        const bool let_go_of = previous != nullptr && previous != change.blob;
        bool held = false;
        hold.each_frame([&](Frame &f) {
            if (f.record != &fip) {
                return;
            }
            if (f.owner != &thread) {
                f.superseded = true;
            }
            if (let_go_of && f.blob == previous) {
                f.orphaned = true;
                held = true;
            }
        });
        // The caller's own evaluations of the record are judged under this
        // arming from now on; once admitted, they keep what they were told.
        for (Frame *f = thread.innermost; f != nullptr; f = f->outer) {
            if (f->record == &fip) {
                f->own_change = true;
                if (!f->admitted) {
                    f->superseded = false;
                    f->changes = changes;
                }
            }
        }
        if (let_go_of && !held) {
            release = previous;
        } else if (let_go_of) {
            expect_late_release();
        }
    }
    release_blob(thread, release);
    settle_late_releases(thread);
}

}  // namespace

// A record that holds no blob as the evaluation starts gives its comparator
// none, and a change of arming before the admission has nothing to tell the
// frame that the change count does not (only a frame holding a blob is ever
// orphaned): such a frame links at its admission, and a rejection takes no
// lock at all. The count is read first, with acquire: an arming read after
// it is that count's or a later one's, which the admission then sees.
Evaluation::Evaluation(ThreadState &thread, fip_entry_t &fip) noexcept : thread_(thread) {
    const std::uint32_t changes = change_count_of(fip).load(std::memory_order_acquire);
    frame_ = Frame{&fip, nullptr, nullptr, &thread, thread.innermost, nullptr, nullptr, changes,
                   false, false, false, false, false};
    if (relaxed_load(fip.user_data) != nullptr) {
        link_frame(false);
    }
    thread.innermost = &frame_;
}

Evaluation::~Evaluation() {
    if (frame_.home != nullptr) {
        leave();
    } else if (thread_.innermost == &frame_) {
        thread_.innermost = frame_.outer;  // rejected before it needed a list
    }
}

void Evaluation::link_frame(bool at_admission) noexcept {
    fip_entry_t &fip = *frame_.record;
    Home &stripe = stripe_of(fip);
    Home &home = relaxed_load(fip.repeat_count) != 0 ? stripe : shard_of(thread_);
    for (unsigned n = 0; !try_start(thread_, frame_, stripe, home, at_admission); ++n) {
        back_off(n);
    }
}

bool Evaluation::admit(Caller caller) noexcept {
    fip_entry_t &fip = *frame_.record;
    Home &stripe = stripe_of(fip);
    const bool nested = nested_in_own_evaluation(frame_);
    void *release = nullptr;
    bool admitted = false;
    if (frame_.home == nullptr) {
        link_frame(true);
    }
    {
        Locks locks(thread_, stripe, frame_.home, Reach::home);
        std::int32_t count;
        bool counting;
        do {
            count = nested ? 0 : count_of(fip);
            counting = count != 0;
        } while (locks.widen_to(frame_.orphaned                     ? Reach::all
                                : counting && !stripe_homed(frame_) ? Reach::stripe
                                                                    : Reach::home));
        const bool disarmed = !nested && !frame_.own_change && caller == Caller::injection_point &&
                              relaxed_load(fip.enabled) == 0;
        if (counting && !stripe_homed(frame_)) {
            unlink(frame_);
            link(stripe, frame_);
        }
        admitted = !frame_.superseded && !disarmed &&
                   (!counting || counted_in_flight(stripe, fip) < firings_left(count));
        if (admitted) {
            frame_.admitted = true;
            frame_.counted = counting;
            void *const current = relaxed_load(fip.user_data);
            if (frame_.blob != current) {
                release = let_go(stripe, frame_);
                frame_.blob = current;
                frame_.orphaned = false;
            }
        } else {
            release = let_go(stripe, frame_);
            unlink(frame_);
            thread_.innermost = frame_.outer;
        }
    }
    if (release != nullptr) {
        release_late(thread_, release, frame_.own_change);
    }
    return admitted;
}

void Evaluation::leave() noexcept {
    fip_entry_t &fip = *frame_.record;
    Home &stripe = stripe_of(fip);
    void *release = nullptr;
    {
        Locks locks(thread_, stripe, frame_.home, Reach::home);
        bool counts_down;
        do {
            counts_down = frame_.admitted && !frame_.superseded && count_of(fip) != 0;
        } while (locks.widen_to(frame_.orphaned                        ? Reach::all
                                : counts_down && !stripe_homed(frame_) ? Reach::stripe
                                                                       : Reach::home));
        if (counts_down) {
            count_down(fip);
        }
        release = let_go(stripe, frame_);
        unlink(frame_);
        thread_.innermost = frame_.outer;
    }
    if (release != nullptr) {
        release_late(thread_, release, frame_.own_change);
    }
}

void arm(ThreadState &thread, fip_entry_t &fip, std::int32_t repeat_count, std::int32_t action_id,
         void *blob) noexcept {
    change_arming(thread, fip, Change{true, repeat_count, action_id, blob});
}

void disarm(ThreadState &thread, fip_entry_t &fip) noexcept {
    change_arming(thread, fip, Change{false, 0, 0, nullptr});
}

void hold_stripes() noexcept {
    for (Home &stripe : stripes) {
        stripe.lock.lock();
    }
}

void release_stripes() noexcept {
    for (Home &stripe : stripes) {
        stripe.lock.unlock();
    }
}

void hold_frames_for_fork() noexcept {
    hold_stripes();
    for (Home &shard : shards) {
        shard.lock.lock();
    }
}

void release_frames_after_fork() noexcept {
    for (Home &shard : shards) {
        shard.lock.unlock();
    }
    release_stripes();
}

void reset_frames_in_child(const ThreadState &forking) noexcept {
    const auto forget_others = [&](Home &home) {
        home.lock.reset();
        for (Frame *p = first(home); p != nullptr;) {
            Frame *const next = p->next;
            if (p->owner != &forking) {
                unlink(*p);
            }
            p = next;
        }
    };
    for (Home &stripe : stripes) {
        forget_others(stripe);
    }
    for (Home &shard : shards) {
        forget_others(shard);
    }
    // The orphaned blobs the forking thread's evaluations hold, each once.
    std::size_t held = 0;
    for (const Frame *f = forking.innermost; f != nullptr; f = f->outer) {
        bool counted_already = false;
        for (const Frame *g = forking.innermost; g != f; g = g->outer) {
            counted_already = counted_already || (g->orphaned && g->record == f->record && g->blob == f->blob);
        }
        held += f->orphaned && f->home != nullptr && !counted_already ? 1 : 0;
    }
    forget_late_releases_in_child(held);
}

}  // namespace murn
