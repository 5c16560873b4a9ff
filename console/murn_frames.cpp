// SPDX-License-Identifier: MIT
// Murn's objects are known by addresses inside them: libmurn.so's
// evaluation, this object's own code, and the symbols the others define
// (dlsym: an object that links the built-ins need not link the others);
// their ranges are their executable segments, read once. Objects are never
// unloaded, so the ranges hold for the process.
#include "murn_frames.hpp"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include "murn.h"
#include "unwind.hpp"

namespace murn::ctl {

namespace {

struct Range {
    std::uintptr_t start;
    std::uintptr_t end;
};
Range murn_ranges[16];
std::size_t murn_range_count = 0;
pthread_once_t ranges_once = PTHREAD_ONCE_INIT;

constexpr std::size_t member_count = 5;
std::uintptr_t members[member_count];

bool holds(const dl_phdr_info &info, std::uintptr_t address) noexcept {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info.dlpi_phdr[i];
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz) {
            return true;
        }
    }
    return false;
}

int note_murn_object(dl_phdr_info *info, std::size_t, void *) noexcept {
    bool murn = false;
    for (const std::uintptr_t address : members) {
        murn = murn || (address != 0 && holds(*info, address));
    }
    for (ElfW(Half) i = 0; murn && i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && murn_range_count < std::size(murn_ranges)) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            murn_ranges[murn_range_count++] = {start, start + segment.p_memsz};
        }
    }
    return 0;
}

std::uintptr_t defined(const char *symbol) noexcept {
    return reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, symbol));
}

// libmurn_run.so, when preloaded, is the first definition of fip_module_init.
void find_murn_ranges() noexcept {
    members[0] = reinterpret_cast<std::uintptr_t>(&fip_check_and_process_impl);
    members[1] = reinterpret_cast<std::uintptr_t>(&frames_outside_murn);
    members[2] = defined("murn_ctl_exec");
    members[3] = defined("fip_module_init");
    members[4] = defined("murn_preload_root_records");
    dl_iterate_phdr(note_murn_object, nullptr);
}

bool in_murn(std::uintptr_t address) noexcept {
    for (std::size_t i = 0; i < murn_range_count; ++i) {
        if (address >= murn_ranges[i].start && address < murn_ranges[i].end) {
            return true;
        }
    }
    return false;
}

}  // namespace

void find_murn_objects_now() noexcept {
    pthread_once(&ranges_once, find_murn_ranges);
}

std::size_t frames_outside_murn(std::uintptr_t *out, std::size_t depth) noexcept {
    find_murn_objects_now();
    return unwind_here(out, depth, in_murn);
}

}  // namespace murn::ctl
