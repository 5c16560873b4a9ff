// SPDX-License-Identifier: MIT
#include "elf_file.hpp"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace murn::run {

namespace {

// Reads an ELF file's type, program headers and, on request, its needed libraries, with positioned
// reads and without mapping the file. The Reader settles class and byte order from the
// identification bytes, and the helpers ask it for fields at offsets that depend on the class. Its
// ok flag never recovers from a failed field read, so callers can read several fields and check
// once. Segments must be read before the needed libraries, which are found through them.
constexpr std::uint64_t most_segments = 256;
constexpr std::size_t longest_name = 256;

// The file's fields, read where the headers say; ok turns false at the
// first that cannot be read.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {
        unsigned char ident[EI_NIDENT];
        ok_ = pread(fd_, ident, sizeof ident, 0) == static_cast<ssize_t>(sizeof ident) &&
              std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
              (ident[EI_CLASS] == ELFCLASS32 || ident[EI_CLASS] == ELFCLASS64) &&
              (ident[EI_DATA] == ELFDATA2LSB || ident[EI_DATA] == ELFDATA2MSB);
        wide_ = ok_ && ident[EI_CLASS] == ELFCLASS64;
        big_ = ok_ && ident[EI_DATA] == ELFDATA2MSB;
    }
    bool ok() const { return ok_; }
    bool wide() const { return wide_; }

    std::uint64_t field(std::uint64_t offset, unsigned size) {
        unsigned char bytes[8] = {};
        // A short read counts as a failure. Size must not exceed the 8 bytes of the buffer.
        if (!ok_ || pread(fd_, bytes, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            // Builds the value from its least significant byte up, whatever the host's order: the
            // big-endian bytes 01 02 give 02 first, then 01 shifted by 8, so 0x0102.
            value |= static_cast<std::uint64_t>(bytes[big_ ? size - 1 - i : i]) << (8 * i);
        }
        return value;
    }
    // A word of the file's class.
    std::uint64_t word(std::uint64_t offset) { return field(offset, wide_ ? 8 : 4); }

    // Unlike field, a failed read gives an empty string and leaves ok as it was. Fewer bytes than
    // asked are fine, since a name may lie near the file's end; a longer name is cut at 256 bytes.
    std::string text(std::uint64_t offset) {
        char chunk[longest_name + 1] = {};
        const ssize_t n = ok_ ? pread(fd_, chunk, longest_name, static_cast<off_t>(offset)) : -1;
        return n > 0 ? std::string(chunk, strnlen(chunk, static_cast<std::size_t>(n))) : std::string();
    }

private:
    int fd_;
    bool ok_ = false;
    bool wide_ = false;
    bool big_ = false;
};

void read_segments(Reader &elf, ElfHeaders &out) {
    const bool w = elf.wide();
    const std::uint64_t phoff = elf.word(w ? 32 : 28);
    const std::uint64_t phentsize = elf.field(w ? 54 : 42, 2);
    const std::uint64_t phnum = elf.field(w ? 56 : 44, 2);
    for (std::uint64_t i = 0; i < phnum && i < most_segments && elf.ok(); ++i) {
        // Steps by the entry size the file states, not by a struct's size.
        const std::uint64_t at = phoff + i * phentsize;
        ElfSegment s;
        s.type = static_cast<std::uint32_t>(elf.field(at, 4));
        // The 64-bit layout puts the flags right after the type, so the offset comes at 8 there
        // and at 4 in the 32-bit one.
        s.offset = elf.word(at + (w ? 8 : 4));
        s.vaddr = elf.word(at + (w ? 16 : 8));
        s.filesz = elf.word(at + (w ? 32 : 16));
        out.segments.push_back(s);
    }
}

// The file offset of a virtual address in a loaded segment, or -1.
std::int64_t file_offset(const ElfHeaders &headers, std::uint64_t vaddr) {
    for (const ElfSegment &s : headers.segments) {
        // Bounded by the size in the file, as memory past it has no bytes to read. With vaddr
        // 0x1000 and offset 0x400, address 0x1010 maps to 0x410.
        if (s.type == PT_LOAD && vaddr >= s.vaddr && vaddr < s.vaddr + s.filesz) {
            return static_cast<std::int64_t>(vaddr - s.vaddr + s.offset);
        }
    }
    return -1;
}

void read_needed(Reader &elf, ElfHeaders &out) {
    const unsigned entry = elf.wide() ? 16 : 8;
    for (const ElfSegment &dynamic : out.segments) {
        if (dynamic.type != PT_DYNAMIC) {
            continue;
        }
        // Each DT_NEEDED value is an offset into the string table, whose address may come in a
        // later entry, so the names are resolved after the loop.
        std::vector<std::uint64_t> names;
        std::uint64_t strtab = 0;
        for (std::uint64_t at = dynamic.offset; at + entry <= dynamic.offset + dynamic.filesz && elf.ok();
             at += entry) {
            const std::uint64_t tag = elf.word(at);
            const std::uint64_t value = elf.word(at + entry / 2);
            if (tag == DT_NULL) {
                break;
            }
            if (tag == DT_NEEDED) {
                names.push_back(value);
            } else if (tag == DT_STRTAB) {
                strtab = value;
            }
        }
        // DT_STRTAB holds a virtual address, not a file offset. If no loaded segment covers it, no
        // names are added and ok stays as it was.
        const std::int64_t strings = file_offset(out, strtab);
        for (std::size_t i = 0; i < names.size() && strings >= 0; ++i) {
            out.needed.push_back(elf.text(static_cast<std::uint64_t>(strings) + names[i]));
        }
    }
}

}  // namespace

ElfHeaders read_elf_headers(const std::string &path, bool needed) {
    ElfHeaders out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    Reader elf(fd);
    if (elf.ok()) {
        out.type = static_cast<std::uint16_t>(elf.field(16, 2));
        read_segments(elf, out);
        if (needed) {
            read_needed(elf, out);
        }
        // Taken last, so a failure in any field read above clears it; the segments gathered until
        // then stay in the result.
        out.ok = elf.ok();
    }
    // The Reader only borrows the descriptor, so it is closed here.
    close(fd);
    return out;
}

}  // namespace murn::run
