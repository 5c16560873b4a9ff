// SPDX-License-Identifier: MIT
#include "call_sites.hpp"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include "murn.h"
#include "murn_ctl.h"
#include "tools/common/count_lines.hpp"
#include "unwind.hpp"

namespace murn::run {

namespace {

// The executable segments of libmurn.so, libmurn_ctl.so, this library and,
// under --libc, libmurn_libc.so (known by the one symbol of its own).
struct Range {
    std::uintptr_t start;
    std::uintptr_t end;
};
Range murn_ranges[16];
// Filled with murn_ranges under ranges_once and only read afterwards, so in_murn needs no lock.
std::size_t murn_range_count = 0;
pthread_once_t ranges_once = PTHREAD_ONCE_INIT;
std::uintptr_t libc_interposer = 0;

bool holds(const dl_phdr_info &info, std::uintptr_t address) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info.dlpi_phdr[i];
        // p_vaddr is relative to the object's load address, so the two are added before comparing.
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz) {
            return true;
        }
    }
    return false;
}

int note_murn_object(dl_phdr_info *info, std::size_t, void *) {
    // One address inside each library picks out its object by where it is mapped, with no file
    // names compared.
    const std::uintptr_t ours[] = {reinterpret_cast<std::uintptr_t>(&fip_check_and_process_impl),
                                   reinterpret_cast<std::uintptr_t>(&murn_ctl_exec),
                                   reinterpret_cast<std::uintptr_t>(&occasion_frames), libc_interposer};
    bool murn = false;
    for (const std::uintptr_t address : ours) {
        murn = murn || holds(*info, address);
    }
    for (ElfW(Half) i = 0; murn && i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && murn_range_count < std::size(murn_ranges)) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            murn_ranges[murn_range_count++] = {start, start + segment.p_memsz};
        }
    }
    // A nonzero result would end dl_iterate_phdr before the remaining objects are seen.
    return 0;
}

void find_murn_ranges() {
    // Must come before the walk, as note_murn_object reads libc_interposer for each object.
    libc_interposer = reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, "murn_preload_root_records"));
    dl_iterate_phdr(note_murn_object, nullptr);
}

bool in_murn(std::uintptr_t address) {
    for (std::size_t i = 0; i < murn_range_count; ++i) {
        if (address >= murn_ranges[i].start && address < murn_ranges[i].end) {
            return true;
        }
    }
    return false;
}

std::uint64_t hash_of(const std::uintptr_t *frames, std::size_t count) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < count; ++i) {
        h = (h ^ frames[i]) * 0x100000001b3u;
        // Folds high bits into the low ones, which are all that the table's mask keeps.
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

std::size_t occasion_frames(std::uintptr_t *out, std::size_t depth) {
    pthread_once(&ranges_once, find_murn_ranges);
    return unwind_here(out, depth, in_murn);
}

std::uint32_t CallSites::site_of(const std::uintptr_t *frames, std::size_t count) {
    // Fixed at first use and never changed: it is the stride of frames_, so every site's offset
    // depends on it.
    if (depth_ == 0) {
        depth_ = most_site_depth;
    }
    // Keeps the table at most half full after an insertion, so the probe below always meets a free
    // slot and ends.
    if (table_.empty() || 2 * (frames_.size() / depth_ + 1) > table_.size()) {
        grow();
    }
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash_of(frames, count) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = table_[slot];
        if (entry == 0) {
            const auto site = static_cast<std::uint32_t>(frames_.size() / depth_);
            frames_.insert(frames_.end(), frames, frames + count);
            // Pads the chain with zeros to depth_, which keeps frames_.size() / depth_ the number
            // of sites. count must not exceed depth_; record caps it.
            frames_.resize(frames_.size() + depth_ - count, 0);
            table_[slot] = site + 1;
            return site;
        }
        const std::uintptr_t *known = &frames_[(entry - 1) * depth_];
        bool same = true;
        for (std::size_t i = 0; i < depth_ && same; ++i) {
            // Frames past count compare as zero, so a chain of A B does not match a stored A B C.
            same = known[i] == (i < count ? frames[i] : 0);
        }
        if (same) {
            return entry - 1;
        }
    }
}

void CallSites::grow() {
    const std::size_t sites = frames_.size() / depth_;
    std::size_t size = table_.empty() ? 16 : 2 * table_.size();
    // The size stays a power of two, as the masks need. With 16 slots and 8 sites, doubling gives
    // 32, still under 4 * 9 = 36, so the table becomes 64.
    while (size < 4 * (sites + 1)) {
        size *= 2;
    }
    // Only slots are rebuilt. The sites stay where they are in frames_, so their numbers, and the
    // runs that refer to them, remain valid.
    table_.assign(size, 0);
    for (std::size_t s = 0; s < sites; ++s) {
        const std::uintptr_t *known = &frames_[s * depth_];
        std::size_t count = depth_;
        // Drops the zero padding, so that the hash covers the same frames as in site_of; otherwise
        // later lookups would start at another slot and number a known chain again.
        while (count > 0 && known[count - 1] == 0) {
            --count;
        }
        std::size_t slot = hash_of(known, count) & (size - 1);
        while (table_[slot] != 0) {
            slot = (slot + 1) & (size - 1);
        }
        table_[slot] = static_cast<std::uint32_t>(s + 1);
    }
}

void CallSites::record(const std::uintptr_t *frames, std::size_t count) {
    const std::uint32_t site = site_of(frames, count < most_site_depth ? count : most_site_depth);
    // Occasions at sites 0 0 0 1 0 become the runs (0, 3), (1, 1), (0, 1): the order is kept, and
    // a loop hitting one site costs a single entry.
    if (!runs_.empty() && runs_.back().first == site) {
        ++runs_.back().second;
    } else {
        runs_.emplace_back(site, 1);
    }
}

void CallSites::write(std::FILE *out, const std::string &module, std::int32_t id) const {
    // After a lost occasion the runs would pair later occasions with the wrong sites, so nothing
    // is written at all.
    if (lost_ || runs_.empty()) {
        return;
    }
    for (std::size_t s = 0; s < frames_.size() / depth_; ++s) {
        std::fprintf(out, "# site %s\t%d\t%zu\t", escape_field(module).c_str(), static_cast<int>(id), s);
        // A zero marks the end of a chain shorter than depth_.
        for (std::size_t i = 0; i < depth_ && frames_[s * depth_ + i] != 0; ++i) {
            std::fprintf(out, "%s%#llx", i == 0 ? "" : " ", static_cast<unsigned long long>(frames_[s * depth_ + i]));
        }
        std::fputc('\n', out);
    }
    std::fprintf(out, "# occasions %s\t%d\t", escape_field(module).c_str(), static_cast<int>(id));
    // Each run is written as site*count, so the runs (0, 3) and (1, 1) come out as 0*3 1*1.
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        std::fprintf(out, "%s%u*%llu", r == 0 ? "" : " ", static_cast<unsigned>(runs_[r].first),
                     static_cast<unsigned long long>(runs_[r].second));
    }
    std::fputc('\n', out);
}

}  // namespace murn::run
