// SPDX-License-Identifier: MIT
// Murn's objects are found through symbols each of them defines (a preloaded
// libmurn_run.so is the first definition of fip_module_init), the loader
// through the auxiliary vector; their ranges are the extent of their loaded
// segments. Objects are never unloaded, so the ranges hold for the process.
// A sanitizer's runtime, loaded first, intercepts many of the functions
// before this library sees them: a call it passes on is judged by the
// runtime's caller, found by unwinding past the runtime's frames.
#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <iterator>
#include <link.h>
#include <sys/auxv.h>

#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"
#include "console/unwind.hpp"
#include "murn_scope.hpp"
#include "tools/common/runtime_objects.hpp"

namespace murn::libc {

__thread int scope_depth __attribute__((tls_model("initial-exec"))) = 0;

namespace {

struct Range {
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
};

constexpr std::size_t most_objects = 8;

struct Objects {
    std::uintptr_t members[most_objects] = {};  // an address inside each object
    std::size_t member_count = 0;
    std::uintptr_t loader_base = 0;
    Range ranges[most_objects];
    std::size_t range_count = 0;
    Range runtimes[most_objects];  // sanitizers' runtimes
    std::size_t runtime_count = 0;
};

Objects objects;
// 0: not read, 1: being read, 2: read.
std::atomic<int> state{0};

void add_member(Objects &found, const void *address) noexcept {
    if (address != nullptr && found.member_count < most_objects) {
        found.members[found.member_count++] = reinterpret_cast<std::uintptr_t>(address);
    }
}

int add_range(dl_phdr_info *info, std::size_t, void *data) noexcept {
    Objects &found = *static_cast<Objects *>(data);
    Range extent{UINTPTR_MAX, 0};
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            const std::uintptr_t first = info->dlpi_addr + segment.p_vaddr;
            extent.first = first < extent.first ? first : extent.first;
            extent.end = first + segment.p_memsz > extent.end ? first + segment.p_memsz : extent.end;
        }
    }
    bool murn = found.loader_base != 0 && info->dlpi_addr == found.loader_base;
    for (std::size_t m = 0; !murn && m < found.member_count; ++m) {
        murn = found.members[m] >= extent.first && found.members[m] < extent.end;
    }
    if (murn && found.range_count < most_objects) {
        found.ranges[found.range_count++] = extent;
    }
    if (!murn && info->dlpi_name != nullptr && *info->dlpi_name != '\0' && run::is_sanitizer_runtime(info->dlpi_name) &&
        found.runtime_count < most_objects) {
        found.runtimes[found.runtime_count++] = extent;
    }
    return 0;
}

bool in_ranges(const Range *ranges, std::size_t count, std::uintptr_t at) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        if (at >= ranges[i].first && at < ranges[i].end) {
            return true;
        }
    }
    return false;
}

bool in_murn_range(std::uintptr_t at) noexcept {
    return in_ranges(objects.ranges, objects.range_count, at);
}

void read_objects() noexcept {
    Objects found;
    add_member(found, reinterpret_cast<const void *>(&fip_check_and_process_impl));
    add_member(found, reinterpret_cast<const void *>(&murn_ctl_exec));
    add_member(found, reinterpret_cast<const void *>(&mtrack_free));
    add_member(found, reinterpret_cast<const void *>(&read_objects));
    add_member(found, dlsym(RTLD_DEFAULT, "fip_module_init"));
    found.loader_base = getauxval(AT_BASE);
    dl_iterate_phdr(add_range, &found);
    objects = found;
}

}  // namespace

void find_murn_objects() noexcept {
    int expected = 0;
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        const MurnScope scope;
        read_objects();
        state.store(2, std::memory_order_release);
    }
}

bool in_murn_object(const void *address) noexcept {
    if (state.load(std::memory_order_acquire) != 2) {
        find_murn_objects();
        if (state.load(std::memory_order_acquire) != 2) {
            return false;  // another thread reads them this moment
        }
    }
    return in_ranges(objects.ranges, objects.range_count, reinterpret_cast<std::uintptr_t>(address));
}

const void *past_sanitizer(const void *caller) noexcept {
    if (state.load(std::memory_order_acquire) != 2 || objects.runtime_count == 0 ||
        !in_ranges(objects.runtimes, objects.runtime_count, reinterpret_cast<std::uintptr_t>(caller))) {
        return caller;
    }
    // Murn's frames, then the runtime's: the frame above them, whoever's.
    std::uintptr_t frames[16];
    const MurnScope scope;  // what the unwinder calls passes untouched
    const std::size_t count = ctl::unwind_here(frames, std::size(frames), in_murn_range);
    for (std::size_t i = 0; i < count; ++i) {
        if (!in_ranges(objects.runtimes, objects.runtime_count, frames[i])) {
            return reinterpret_cast<const void *>(frames[i]);
        }
    }
    return caller;
}

}  // namespace murn::libc
