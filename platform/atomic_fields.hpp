// SPDX-License-Identifier: MIT
// Atomic access to plain fields: every field that more than one operation
// touches at run time goes through these, so concurrent arming, evaluation
// and reports never race on a plain load or store.
#pragma once

#include <atomic>

namespace murn {

template <typename T>
inline T relaxed_load(T &field) noexcept {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <typename T>
inline void relaxed_store(T &field, T value) noexcept {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// For fields whose store publishes others written before it.
template <typename T>
inline T acquire_load(T &field) noexcept {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

template <typename T>
inline void release_store(T &field, T value) noexcept {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

}  // namespace murn
