// SPDX-License-Identifier: MIT
// A resolution is published whole by one atomic store and never freed:
// an evaluation may be reading the one before at any time. Resolutions
// follow loads only, so the few kept are bounded by the program's loads.
#include "site_filter.hpp"

#include <cstring>
#include <new>

#include "console/murn_frames.hpp"
#include "platform/lock.hpp"

namespace murn::ctl {

namespace {

Mutex sites_mutex;  // interning and resolving
SiteFunction *sites = nullptr;

// Under sites_mutex: the function's ranges in the objects loaded now.
const SiteRanges *resolve(const SiteFunction &site) noexcept {
    RangeList list;
    const unsigned long long loaded = find_function_ranges(std::string_view(site.name, site.length), list);
    const SiteRanges *before = site.resolved.load(std::memory_order_relaxed);
    auto *ranges =
        list.out_of_memory ? nullptr : new (std::nothrow) SiteRanges{loaded, list.count, list.ranges, before};
    if (ranges == nullptr) {
        delete[] list.ranges;
        return site.resolved.load(std::memory_order_acquire);
    }
    site.resolved.store(ranges, std::memory_order_release);
    return ranges;
}

// The latest ranges, resolved again when an object was loaded since; at
// an occasion whose resolution another thread is making, the ones before.
const SiteRanges *current(const SiteFunction &site, bool wait) noexcept {
    const SiteRanges *ranges = site.resolved.load(std::memory_order_acquire);
    if (ranges != nullptr && ranges->loaded == objects_loaded()) {
        return ranges;
    }
    if (wait) {
        sites_mutex.lock();
    } else if (!sites_mutex.try_lock()) {
        return ranges;
    }
    ranges = site.resolved.load(std::memory_order_acquire);
    if (ranges == nullptr || ranges->loaded != objects_loaded()) {
        ranges = resolve(site);
    }
    sites_mutex.unlock();
    return ranges;
}

bool in_ranges(const SiteRanges &ranges, std::uintptr_t address) noexcept {
    for (std::size_t i = 0; i < ranges.count; ++i) {
        if (address >= ranges.ranges[i].start && address < ranges.ranges[i].end) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool site_name_valid(std::string_view word) noexcept {
    if (word.empty() || word.size() > site_name_most) {
        return false;
    }
    for (const char c : word) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
            return false;
        }
    }
    return true;
}

const SiteFunction *site_function(std::string_view name) noexcept {
    const LockGuard lock(sites_mutex);
    for (const SiteFunction *s = sites; s != nullptr; s = s->next) {
        if (std::string_view(s->name, s->length) == name) {
            return s;
        }
    }
    void *room = ::operator new(sizeof(SiteFunction) + name.size(), std::nothrow);
    if (room == nullptr) {
        return nullptr;
    }
    auto *site = new (room) SiteFunction{sites, {nullptr}, name.size(), {}};
    std::memcpy(site->name, name.data(), name.size());
    site->name[name.size()] = '\0';
    sites = site;
    return site;
}

bool resolve_site(const SiteFunction &site) noexcept {
    find_murn_objects_now();
    const SiteRanges *ranges = current(site, true);
    return ranges != nullptr && ranges->count > 0;
}

bool called_from(const SiteFunction *site) noexcept {
    if (site == nullptr) {
        return false;
    }
    std::uintptr_t frames[site_depth];
    const std::size_t n = frames_outside_murn(frames, site_depth);
    const SiteRanges *ranges = current(*site, false);
    for (std::size_t i = 0; ranges != nullptr && i < n; ++i) {
        // A return address is just past its call, which may end the function.
        if (in_ranges(*ranges, frames[i] - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace murn::ctl
