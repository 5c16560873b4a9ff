// SPDX-License-Identifier: MIT
// Murn's objects are found through symbols each of them defines (a preloaded
// libmurn_run.so is the first definition of fip_module_init), the loader
// through the auxiliary vector; their ranges are the extent of their loaded
// segments. Objects are never unloaded, so the ranges hold for the process.
#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"
#include "murn_scope.hpp"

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
    return 0;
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
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t i = 0; i < objects.range_count; ++i) {
        if (at >= objects.ranges[i].first && at < objects.ranges[i].end) {
            return true;
        }
    }
    return false;
}

}  // namespace murn::libc
