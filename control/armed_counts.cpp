// SPDX-License-Identifier: MIT
// Armed counts. Each walked root record gets a tally: the bounds of its FIP
// records as seeded (fip_start and count_fips at the name index's build) and
// the number of those records that are armed. The tally is trusted only where
// every store of an armed flag that a scan of the module could meet reaches
// it; everywhere else the injection point scans as it always did.
//
// The rule:
//  - The count covers the module's records between its bounds, not only the
//    first num_fips: initialisation or a client may change num_fips, so a
//    scan is skipped only while num_fips is at most the seeded count and
//    fip_start is the seeded one. A scan of no records (num_fips 0 or below)
//    finds nothing either way.
//  - A module whose records share a byte with another module's (crafted
//    sections: one section named by two roots, bounds of one inside
//    another's) is never counted: a record armed through one root would be
//    scanned through the other. So every counted record belongs to exactly
//    one tally, found from the record's address alone: arming through any
//    root, and fip_action's countdown on any record, reach the tally that a
//    scan of that record's module reads. A record outside every counted
//    module is counted nowhere, and no counted module's scan visits it.
//  - The writers of armed flags are arming, disarming and the countdown, all
//    under the record's stripe (frames.cpp), where a record's flag is read
//    before it is stored: the count moves only on a change between disarmed
//    and armed (any nonzero value is armed), so it is exact. It rises before
//    the store that arms and falls after the store that disarms: a count
//    that a reader loads is never below the records armed in that order. A
//    client that writes an armed flag itself is not followed.
//  - Seeding reads every counted record's flag with every stripe held, and
//    publishes the counts before letting go: a change of arming made before
//    it is read by it, one made after it is counted by its writer. Until the
//    counts are published (the index being built, or no storage), every
//    scan is made.
//  - Concurrent arming: a reader that loads 0 while another thread arms one
//    of the module's records has evaluated before that arming, as far as any
//    thread can tell: the increment precedes the flag's release store, and a
//    thread that saw the flag armed (FIP_CHECK's relaxed load, a report)
//    orders that load before the count's with an acquire fence.
#include "armed_counts.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "frames.hpp"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"

namespace murn {

namespace {

constexpr std::int32_t not_counted = -1;

struct alignas(16) Tally {
    const fip_entry_t *first;  // fip_start as seeded
    std::int32_t records;      // count_fips as seeded, 0 for none, not_counted
    std::int32_t armed;        // read and written atomically
};

static_assert(sizeof(Tally) == 16);

struct Counts {
    const fip_root_t *roots;
    std::size_t root_count;
    Tally *tallies;
    std::uint32_t *by_address;  // counted modules with records, ascending by first
    std::size_t counted;
};

Counts counts;
std::atomic<const Counts *> published{nullptr};

std::uintptr_t start_of(const Tally &t) noexcept {
    return reinterpret_cast<std::uintptr_t>(t.first);
}

std::uintptr_t end_of(const Tally &t) noexcept {
    return start_of(t) + static_cast<std::uintptr_t>(t.records) * entry_stride;
}

// A module's records as its bounds give them; not counted when they would
// wrap around the address space.
Tally tally_from(const fip_root_t &root) noexcept {
    const std::int32_t n = count_fips(root);
    if (n <= 0 || root.fip_start == nullptr) {
        return {root.fip_start, 0, 0};
    }
    const Tally t{root.fip_start, n, 0};
    return end_of(t) < start_of(t) ? Tally{root.fip_start, not_counted, 0} : t;
}

// Drops from by_address every module that shares a byte with another: the
// later one of each overlapping pair ends after an earlier start, the earlier
// one past a later start.
void drop_overlapping(Counts &c) noexcept {
    std::uint32_t *const order = c.by_address;
    const std::size_t n = c.counted;
    std::uintptr_t max_end = 0;
    for (std::size_t k = 0; k < n; ++k) {
        Tally &t = c.tallies[order[k]];
        const std::uintptr_t end = end_of(t);
        if (k > 0 && start_of(t) < max_end) {
            t.records = not_counted;
        }
        max_end = std::max(max_end, end);
    }
    std::uintptr_t min_start = UINTPTR_MAX;
    for (std::size_t k = n; k-- > 0;) {
        Tally &t = c.tallies[order[k]];
        const std::uintptr_t start = start_of(t);
        if (t.records != not_counted && end_of(t) > min_start) {
            t.records = not_counted;
        }
        min_start = std::min(min_start, start);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (c.tallies[order[k]].records != not_counted) {
            order[kept++] = order[k];
        }
    }
    c.counted = kept;
}

// The counted tally holding fip as one of its records, or null.
Tally *tally_of(const Counts &c, const fip_entry_t &fip) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(&fip);
    std::size_t lo = 0;
    std::size_t hi = c.counted;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (start_of(c.tallies[c.by_address[mid]]) <= at) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) {
        return nullptr;
    }
    Tally &t = c.tallies[c.by_address[lo - 1]];
    const bool inside = at < end_of(t) && (at - start_of(t)) % entry_stride == 0;
    return inside ? &t : nullptr;
}

void add(const fip_entry_t &fip, std::int32_t delta) noexcept {
    const Counts *c = published.load(std::memory_order_acquire);
    if (c == nullptr) {
        return;
    }
    if (Tally *t = tally_of(*c, fip)) {
        std::atomic_ref<std::int32_t>(t->armed).fetch_add(delta, std::memory_order_relaxed);
    }
}

}  // namespace

void seed_armed_counts(std::span<fip_root_t> roots, void *storage) noexcept {
    auto *bytes = static_cast<unsigned char *>(storage);
    counts.roots = roots.data();
    counts.root_count = roots.size();
    // The storage is 16-byte aligned and the tallies fill 16 bytes each.
    counts.tallies = static_cast<Tally *>(static_cast<void *>(bytes));
    counts.by_address = static_cast<std::uint32_t *>(static_cast<void *>(bytes + roots.size() * sizeof(Tally)));
    counts.counted = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        counts.tallies[i] = tally_from(roots[i]);
        if (counts.tallies[i].records > 0) {
            counts.by_address[counts.counted++] = static_cast<std::uint32_t>(i);
        }
    }
    std::sort(counts.by_address, counts.by_address + counts.counted, [](std::uint32_t a, std::uint32_t b) {
        return start_of(counts.tallies[a]) < start_of(counts.tallies[b]);
    });
    drop_overlapping(counts);
    hold_stripes();
    for (std::size_t k = 0; k < counts.counted; ++k) {
        Tally &t = counts.tallies[counts.by_address[k]];
        std::int32_t armed = 0;
        for (std::int32_t i = 0; i < t.records; ++i) {
            armed += relaxed_load(t.first[i].enabled) != 0 ? 1 : 0;
        }
        relaxed_store(t.armed, armed);
    }
    published.store(&counts, std::memory_order_release);
    release_stripes();
}

bool nothing_armed(const fip_root_t &root) noexcept {
    const Counts *c = published.load(std::memory_order_acquire);
    if (c == nullptr) [[unlikely]] {
        return false;
    }
    const auto index = static_cast<std::size_t>(&root - c->roots);
    if (index >= c->root_count) [[unlikely]] {
        return false;
    }
    Tally &t = c->tallies[index];
    const std::int32_t scanned = relaxed_load(root.num_fips);
    if (scanned <= 0) {
        return true;
    }
    if (scanned > t.records || root.fip_start != t.first) {
        return false;
    }
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not follow fences (gcc refuses them under it).
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    return std::atomic_ref<std::int32_t>(t.armed).load(std::memory_order_relaxed) == 0;
}

void armed_flag_rising(const fip_entry_t &fip) noexcept {
    add(fip, 1);
}

void armed_flag_fallen(const fip_entry_t &fip) noexcept {
    add(fip, -1);
}

}  // namespace murn
