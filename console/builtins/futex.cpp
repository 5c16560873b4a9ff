// SPDX-License-Identifier: MIT
#include "futex.hpp"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

// The timeout of SYS_futex is two longs on every target: the kernel's
// old_timespec32 on 32-bit ones and its timespec on 64-bit ones, whatever
// width the C library gives time_t. Our timeouts are short and relative.
struct FutexTimeout {
    long tv_sec;
    long tv_nsec;
};

std::uint32_t *address(std::atomic<std::uint32_t> &word) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t *>(&word);
}

}  // namespace

void futex_wait(std::atomic<std::uint32_t> &word, std::uint32_t expected, std::chrono::milliseconds timeout) noexcept {
    // Longer sleeps are cut to an hour: the caller checks and sleeps again.
    constexpr long longest = 3600L * 1000;
    const auto count = timeout.count();
    const long ms = count < 0 ? 0 : count > longest ? longest : static_cast<long>(count);
    const FutexTimeout relative{ms / 1000, (ms % 1000) * 1000000L};
    syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t> &word) noexcept {
    syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace murn::ctl
