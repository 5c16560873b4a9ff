// SPDX-License-Identifier: MIT
#include "load_map.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <elf.h>
#include <sstream>

#include "tools/common/elf_file.hpp"

namespace murn::sweep {

namespace {

// Turns the text of a memory map into a lookup from a process address to a file and that file's
// own address. The constructor parses every line first, keeping the lowest start per file, then
// reads each file's ELF headers once to settle one bias for it. A lookup only subtracts that bias,
// so the files on disk must match those the process had mapped.
constexpr std::uint64_t page = 4096;

}  // namespace

LoadMap::LoadMap(const std::string &text) {
    std::istringstream in(text);
    std::map<std::string, std::uintptr_t> lowest;
    for (std::string line; std::getline(in, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        int path_at = 0;
        // A line that breaks off before its sixth field never reaches %n, so path_at stays 0 and
        // the line is skipped.
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2 || path_at == 0) {
            continue;
        }
        const std::string object = line.substr(static_cast<std::size_t>(path_at));
        if (object.empty() || object[0] != '/') {
            continue;
        }
        mappings_.push_back({static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(end), object});
        const auto known = lowest.find(object);
        if (known == lowest.end() || start < known->second) {
            lowest[object] = static_cast<std::uintptr_t>(start);
        }
    }
    // A position-independent object is loaded at its lowest mapping, less
    // its first segment's page; a fixed one at its own addresses.
    for (const auto &[object, start] : lowest) {
        const run::ElfHeaders headers = run::read_elf_headers(object);
        std::uint64_t first = 0;
        for (const run::ElfSegment &s : headers.segments) {
            if (s.type == PT_LOAD) {
                first = s.vaddr & ~(page - 1);
                break;
            }
        }
        // With a lowest mapping of 0x7f0000001000 and a first segment at 0x1234, first is 0x1000
        // and the bias 0x7f0000000000. Unreadable headers take this branch too.
        bias_[object] = headers.ok && headers.type == ET_EXEC ? 0 : start - static_cast<std::uintptr_t>(first);
    }
}

std::optional<ObjectAddress> LoadMap::find(std::uintptr_t address) const {
    for (const Mapping &m : mappings_) {
        if (address >= m.start && address < m.end) {
            // at() finds an entry for every mapping, as the constructor gives each mapped object a
            // bias.
            return ObjectAddress{m.object, address - bias_.at(m.object)};
        }
    }
    return std::nullopt;
}

}  // namespace murn::sweep
