// SPDX-License-Identifier: MIT
// What the library keeps for each thread, in one thread-local object that an
// operation reaches once and hands on.
#pragma once

#include <atomic>

namespace murn {

struct Frame;

struct ThreadState {
    // Raised while the thread holds a lock of the library, writes a log line
    // or releases a blob: a signal handler that reaches an injection point
    // then must not evaluate (see Bookkeeping).
    std::atomic<int> bookkeeping{0};
    // The innermost evaluation running on this thread; each frame links the
    // one it is nested in.
    Frame *innermost = nullptr;
    // 1 + the index of the thread's lock shard; 0 before its first evaluation.
    unsigned shard = 0;
};

// Constant-initialised: reaching it runs no initialiser.
inline thread_local ThreadState this_thread_state;

inline ThreadState &this_thread() noexcept {
    return this_thread_state;
}

inline bool in_bookkeeping(const ThreadState &thread) noexcept {
    return thread.bookkeeping.load(std::memory_order_relaxed) != 0;
}

// Raises the thread's bookkeeping depth for its lifetime. Only the thread
// itself and its signal handlers read it, so plain loads and stores do; the
// signal fences keep the compiler from moving the raise after, or the lowering
// before, the work it covers.
class Bookkeeping {
public:
    explicit Bookkeeping(ThreadState &thread) noexcept : thread_(thread) { raise(thread_); }
    ~Bookkeeping() { lower(thread_); }
    Bookkeeping(const Bookkeeping &) = delete;
    Bookkeeping &operator=(const Bookkeeping &) = delete;

    static void raise(ThreadState &thread) noexcept {
        thread.bookkeeping.store(thread.bookkeeping.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    static void lower(ThreadState &thread) noexcept {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        thread.bookkeeping.store(thread.bookkeeping.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }

private:
    ThreadState &thread_;
};

// A lock held, with the bookkeeping depth raised around it. Lock is any
// type with lock() and unlock().
template <typename Lock>
class Held {
public:
    Held(ThreadState &thread, Lock &lock) noexcept : bookkeeping_(thread), lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    Bookkeeping bookkeeping_;
    Lock &lock_;
};

}  // namespace murn
