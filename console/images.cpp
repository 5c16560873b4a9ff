// SPDX-License-Identifier: MIT
// Which loaded objects carry a root section. Each object is asked through its
// own dynamic symbol table, never through the dynamic linker's lookup, which
// would answer with the first definition in the process: the walked one.
#include "images.hpp"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "dynamic_address.hpp"
#include "murn.h"
#include "registry/record_layout.hpp"
#include "registry/record_walk.hpp"

namespace murn::ctl {

namespace {

// Reports each loaded object that defines both bounds of a root section, whether it is the one the
// process walks, and if not, why. describe_images goes over the objects twice with one shared
// Scan: find_walked notes the position and path of the carrier whose start equals the process-wide
// bound, then describe writes the lines. Both passes count carriers alike, so positions from the
// first can be compared in the second. An object's bounds come from its program headers, through
// its dynamic section, to its symbol table.
constexpr std::string_view start_symbol = "__start_dalk_fip_root";
constexpr std::string_view stop_symbol = "__stop_dalk_fip_root";

// The root section bounds that an object itself defines and exports.
struct OwnBounds {
    std::uintptr_t start = 0;
    std::uintptr_t stop = 0;
    bool has_start = false;
    bool has_stop = false;
};

std::uint32_t word_at(std::uintptr_t address) noexcept {
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void *>(address), sizeof value);
    return value;
}

// Symbols in the table: DT_HASH gives the count; with only DT_GNU_HASH it is
// one past the last symbol of the longest-reaching hash chain.
std::size_t symbol_count(std::uintptr_t hash, std::uintptr_t gnu_hash) noexcept {
    if (hash != 0) {
        // DT_HASH starts with the bucket count, then the chain count, which equals the number of
        // symbols.
        return word_at(hash + 4);
    }
    if (gnu_hash == 0) {
        return 0;
    }
    const std::uint32_t buckets = word_at(gnu_hash);
    const std::uint32_t first_hashed = word_at(gnu_hash + 4);
    const std::uint32_t bloom_words = word_at(gnu_hash + 8);
    // The header is four 32-bit words, followed by the address-sized bloom words, the buckets and
    // the chains. With 2 bloom words of 8 bytes and 3 buckets, the buckets start at offset 32 and
    // the chains at 44.
    const std::uintptr_t bucket_table = gnu_hash + 16 + bloom_words * sizeof(ElfW(Addr));
    const std::uintptr_t chains = bucket_table + buckets * 4u;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i) {
        last = std::max(last, word_at(bucket_table + i * 4u));
    }
    // No bucket leads to a hashed symbol, so the table holds just the symbols ahead of the hashed
    // ones.
    if (last < first_hashed) {
        return first_hashed;
    }
    // Chain entries begin at symbol first_hashed, and a set low bit ends a chain. With
    // first_hashed 5 and a highest bucket of 9, reading starts at entry 4; if entry 5 has the bit,
    // the last symbol is 10 and the count 11.
    while ((word_at(chains + (last - first_hashed) * 4u) & 1u) == 0) {
        ++last;
    }
    return last + 1u;
}

// Empty bounds come back when the object has no dynamic section or no symbol or string table; the
// callers then pass over it.
OwnBounds own_bounds(const dl_phdr_info &info) noexcept {
    OwnBounds bounds;
    const ElfW(Dyn) *dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
        }
    }
    if (dynamic == nullptr) {
        return bounds;
    }
    std::uintptr_t symbols = 0, strings = 0, hash = 0, gnu_hash = 0;
    // The entries come in no fixed order, so all addresses are gathered before a symbol is read.
    for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = dynamic_address(info.dlpi_addr, d->d_un.d_ptr); break;
        case DT_STRTAB: strings = dynamic_address(info.dlpi_addr, d->d_un.d_ptr); break;
        case DT_HASH: hash = dynamic_address(info.dlpi_addr, d->d_un.d_ptr); break;
        case DT_GNU_HASH: gnu_hash = dynamic_address(info.dlpi_addr, d->d_un.d_ptr); break;
        default: break;
        }
    }
    if (symbols == 0 || strings == 0) {
        return bounds;
    }
    const auto *table = reinterpret_cast<const ElfW(Sym) *>(symbols);
    const std::size_t count = symbol_count(hash, gnu_hash);
    for (std::size_t i = 0; i < count; ++i) {
        const ElfW(Sym) &symbol = table[i];
        // An undefined symbol only refers to another object's definition and must not make this
        // object a carrier.
        if (symbol.st_shndx == SHN_UNDEF) {
            continue;
        }
        const std::string_view name(reinterpret_cast<const char *>(strings + symbol.st_name));
        const std::uintptr_t address = info.dlpi_addr + symbol.st_value;
        if (name == start_symbol) {
            bounds.start = address, bounds.has_start = true;
        } else if (name == stop_symbol) {
            bounds.stop = address, bounds.has_stop = true;
        }
    }
    return bounds;
}

// Both are needed, because the records are read from one bound to the other.
bool carries_root_section(const OwnBounds &bounds) noexcept {
    return bounds.has_start && bounds.has_stop;
}

constexpr std::size_t path_size = 512;

// The object's path; the main program's from /proc, its dlpi_name being empty.
void object_path(const dl_phdr_info &info, char (&path)[path_size]) noexcept {
    const char *name = info.dlpi_name;
    if (name != nullptr && name[0] != '\0') {
        std::snprintf(path, path_size, "%s", name);
        return;
    }
    // readlink writes no terminator, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", path, path_size - 1);
    if (n > 0) {
        path[n] = '\0';
    } else {
        std::snprintf(path, path_size, "(main program)");
    }
}

struct Scan {
    Reply *reply = nullptr;
    std::uintptr_t walked_start = 0;  // the process-wide bound
    // Counts carriers only; objects without a root section do not move it.
    int index = 0;                     // of the current carrier, in load order
    int walked_index = -1;
    char walked_path[path_size] = {};
};

// First pass: which carrier the process's bounds resolve to.
int find_walked(dl_phdr_info *info, std::size_t, void *data) noexcept {
    Scan &scan = *static_cast<Scan *>(data);
    const OwnBounds bounds = own_bounds(*info);
    if (!carries_root_section(bounds)) {
        return 0;
    }
    // Keeps the first match, and the iteration still runs to its end because the callback returns
    // 0.
    if (bounds.start == scan.walked_start && scan.walked_index < 0) {
        scan.walked_index = scan.index;
        object_path(*info, scan.walked_path);
    }
    ++scan.index;
    return 0;
}

void append_modules(Reply &reply, const OwnBounds &bounds) noexcept {
    const std::span<const fip_root_t> roots = root_records_between(bounds.start, bounds.stop);
    if (roots.empty()) {
        reply.append(" (no root records)");
        return;
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        reply.append(i == 0 ? " " : ", ");
        // The length is bounded because a name may fill its array with no terminator.
        reply.quoted(std::string_view(roots[i].name, strnlen(roots[i].name, module_name_size)), module_name_size);
    }
}

bool holds_built_in_module(const OwnBounds &bounds) noexcept {
    // Recognised by address: the library's own root record lies between the bounds.
    const auto built_in = reinterpret_cast<std::uintptr_t>(&fip_root_fip_master);
    return built_in >= bounds.start && built_in < bounds.stop;
}

// Second pass: one line per carrier.
int describe(dl_phdr_info *info, std::size_t, void *data) noexcept {
    Scan &scan = *static_cast<Scan *>(data);
    Reply &reply = *scan.reply;
    const OwnBounds bounds = own_bounds(*info);
    if (!carries_root_section(bounds)) {
        return 0;
    }
    char path[path_size];
    object_path(*info, path);
    const bool walked = scan.walked_index >= 0 && bounds.start == scan.walked_start;
    reply.append(walked ? "walked " : "hidden ");
    reply.quoted(path, path_size);
    reply.append(":");
    append_modules(reply, bounds);
    if (!walked) {
        reply.append(" (");
        // The order of the cases matters. Without a walked carrier there is no path or position to
        // compare with, so that comes first; the library's own section has its own explanation
        // wherever it was loaded. The rest goes by position: with walked_index 1, carrier 2 is a
        // later image and carrier 0 was loaded ahead.
        if (scan.walked_index < 0) {
            reply.append("the process's bounds resolve to no loaded object's root section");
        } else if (holds_built_in_module(bounds)) {
            reply.append("libmurn.so's own section, walked only when no image ahead of it in lookup order "
                         "defines the bounds");
        } else if (scan.index > scan.walked_index) {
            reply.append("the walked root section is ");
            reply.quoted(scan.walked_path, path_size);
            reply.append("'s, first in lookup order to define the bounds; a later image, one loaded with "
                         "dlopen() included, is never walked");
        } else {
            reply.append("loaded ahead of ");
            reply.quoted(scan.walked_path, path_size);
            reply.append(", yet its bounds are not the ones the process resolved (not in the global scope, "
                         "or in a version node)");
        }
        reply.append(")");
    }
    reply.append("\n");
    ++scan.index;
    return 0;
}

}  // namespace

void describe_images(Reply &reply) noexcept {
    Scan scan;
    scan.reply = &reply;
    // Here the name is resolved for the process as a whole, which gives the value that each
    // object's own bound is compared with.
    scan.walked_start = reinterpret_cast<std::uintptr_t>(__start_dalk_fip_root);
    dl_iterate_phdr(find_walked, &scan);
    // The second pass must count from 0 again for its positions to match walked_index.
    scan.index = 0;
    dl_iterate_phdr(describe, &scan);
}

}  // namespace murn::ctl
