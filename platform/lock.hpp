// SPDX-License-Identifier: MIT
// Locks that never throw and never allocate: std::mutex reports failure with
// an exception, which must not cross the C ABI (the library builds without
// them).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace murn {

// A blocking lock, for sections that call out (file system, log lines).
class Mutex {
public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() noexcept { pthread_mutex_lock(&mutex_); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// How a waiter spends its n-th failed look at a lock: a pause of the core
// first, then yielding the processor, then short sleeps, so that a holder
// that was preempted gets to run even when the waiter's priority is higher.
inline void back_off(unsigned n) noexcept {
    if (n < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__ARM_ARCH_7A__)
        __asm__ __volatile__("yield");
#endif
    } else if (n < 80) {
        sched_yield();
    } else {
        const timespec pause{0, 20 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// A lock for sections of a few loads and stores that never call out:
// test and test-and-set. Unlocking is one store.
//
// Taking it is sequentially consistent, and so is held(): a thread that
// publishes something with a sequentially consistent operation and then
// finds the lock free and its data untouched knows that whoever takes the
// lock next sees what it published (frames.cpp relies on it). On x86 this
// costs nothing; elsewhere a barrier.
class SpinLock {
public:
    constexpr SpinLock() noexcept = default;
    SpinLock(const SpinLock &) = delete;
    SpinLock &operator=(const SpinLock &) = delete;

    void lock() noexcept {
        if (locked_.exchange(true, std::memory_order_seq_cst)) [[unlikely]] {
            wait();
        }
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

    // Whether someone holds it, as a look from outside; a free lock read
    // here was last released with everything its holder stored.
    bool held() const noexcept { return locked_.load(std::memory_order_seq_cst); }

    // In a forked child: the lock as new, whoever held it in the parent.
    void reset() noexcept { locked_.store(false, std::memory_order_relaxed); }

private:
    __attribute__((noinline)) void wait() noexcept {
        for (unsigned n = 0;; ++n) {
            if (!locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_seq_cst)) {
                return;
            }
            back_off(n);
        }
    }

    std::atomic<bool> locked_{false};
};

// Shared by any number of holders, or held by one exclusive holder, who
// waits until the shared holders inside have left; holders arriving meanwhile
// wait for it.
class SharedLock {
public:
    constexpr SharedLock() noexcept = default;
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    void lock_shared() noexcept { enter([](std::uint32_t s) { return s + 1; }); }
    void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    void lock() noexcept {
        enter([](std::uint32_t s) { return s | exclusive; });
        for (unsigned n = 0; state_.load(std::memory_order_acquire) != exclusive; ++n) {
            back_off(n);
        }
    }
    // No shared holder entered meanwhile: they wait while the flag is up.
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

    // In a forked child: the lock as new, whoever held it in the parent.
    void reset() noexcept { state_.store(0, std::memory_order_relaxed); }

    // The shared side as a lock of its own, for a guard.
    class Shared {
    public:
        constexpr explicit Shared(SharedLock &lock) noexcept : lock_(lock) {}
        void lock() noexcept { lock_.lock_shared(); }
        void unlock() noexcept { lock_.unlock_shared(); }

    private:
        SharedLock &lock_;
    };

private:
    static constexpr std::uint32_t exclusive = 0x80000000u;

    // Waits for no exclusive holder, then moves the state to next(state).
    template <typename Next>
    void enter(Next next) noexcept {
        for (unsigned n = 0;; ++n) {
            std::uint32_t s = state_.load(std::memory_order_relaxed);
            if ((s & exclusive) == 0 &&
                state_.compare_exchange_weak(s, next(s), std::memory_order_acquire, std::memory_order_relaxed)) {
                return;
            }
            back_off(n);
        }
    }

    std::atomic<std::uint32_t> state_{0};
};

class LockGuard {
public:
    explicit LockGuard(Mutex &mutex) noexcept : mutex_(mutex) { mutex_.lock(); }
    ~LockGuard() { mutex_.unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    Mutex &mutex_;
};

}  // namespace murn
