// SPDX-License-Identifier: MIT
// What murn-run and murn-sweep read of an ELF file's headers, of either
// class and byte order: its type, its segments and the libraries it needs.
// Nothing of its debug information: murn-sweep reads that through libdw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murn::run {

struct ElfSegment {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
};

struct ElfHeaders {
    bool ok = false;               // an ELF file, its headers read whole
    std::uint16_t type = 0;        // ET_EXEC, ET_DYN, ...
    std::vector<ElfSegment> segments;
    std::vector<std::string> needed;  // DT_NEEDED, in order
};

// The headers of the file at `path` (its needed libraries when asked);
// ok false when it is none (a script, a file that cannot be read).
ElfHeaders read_elf_headers(const std::string &path, bool needed = false);

}  // namespace murn::run
