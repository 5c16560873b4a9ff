#include "record_lock.hpp"

#include <cstddef>
#include <cstdint>

namespace murn {

namespace {

constexpr std::size_t lock_count = 64;  // a power of two
Mutex record_locks[lock_count];

}  // namespace

Mutex &record_lock(const fip_entry_t *fip) noexcept {
    // Records are 32-byte aligned: the low bits carry no information.
    const auto slot = (reinterpret_cast<std::uintptr_t>(fip) / alignof(fip_entry_t)) % lock_count;
    return record_locks[slot];
}

}  // namespace murn
