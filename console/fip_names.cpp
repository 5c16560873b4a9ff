// SPDX-License-Identifier: MIT
#include "fip_names.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "registry/record_layout.hpp"
#include "registry/record_walk.hpp"

namespace murn::ctl {

namespace {

// Translates between a module's records and their declared names. The constructor finds the loaded
// image that holds the records, takes the note section's address from the image's file, adds the
// load base and keeps a pointer to the notes in memory; at and index_of then search them one by
// one. When a step fails, the notes stay empty and the lookups answer with an empty name or -1.
// The root is held by reference and the names are views into the image, so both must stay loaded
// while a FipNames or its names are in use.
constexpr std::size_t path_size = 512;

// The ElfW types have the layout of this process's word size, so a file of the other class would
// be misread.
constexpr unsigned char native_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// The loaded object that holds an address, as dl_iterate_phdr tells it.
struct Image {
    std::uintptr_t wanted = 0;
    bool found = false;
    std::uintptr_t base = 0;
    char path[path_size] = {};
    FipNames::Segment *segments = nullptr;
    std::size_t segment_count = 0;
};

// Called once per loaded object: 0 moves on to the next, 1 ends the iteration once the object
// holding the address has been recorded.
int find_image(dl_phdr_info *info, std::size_t, void *data) noexcept {
    Image &image = *static_cast<Image *>(data);
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Subtracting after the >= test avoids computing start + p_memsz, which could wrap.
        holds = holds || (segment.p_type == PT_LOAD && image.wanted >= start && image.wanted - start < segment.p_memsz);
    }
    if (!holds) {
        return 0;
    }
    image.found = true;
    image.base = info->dlpi_addr;
    // Segments beyond the array's room are left out, and pointers into them are then refused as
    // unreadable.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && image.segment_count < FipNames::most_segments; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_R) != 0) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            image.segments[image.segment_count++] = {start, start + segment.p_memsz};
        }
    }
    // The main program's name is empty; its file stays reachable through
    // /proc even when its path has been replaced since.
    const char *name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
    std::snprintf(image.path, sizeof image.path, "%s", name);
    return 1;
}

// Where the section named `wanted` lies, as the file's section headers give
// it (an address of the image, before its load bias); false when the file
// is no ELF object of this process's class or has no such section.
bool section_of(const char *path, std::string_view wanted, std::uintptr_t &address, std::size_t &size) noexcept {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    void *map = MAP_FAILED;
    std::size_t length = 0;
    // The size is checked before mapping because the ELF header is copied out without a further
    // test.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) >= sizeof(ElfW(Ehdr))) {
        length = static_cast<std::size_t>(st.st_size);
        map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // The mapping stays valid without the descriptor, so it is closed here for success and failure
    // alike.
    close(fd);
    if (map == MAP_FAILED) {
        return false;
    }
    const auto *file = static_cast<const unsigned char *>(map);
    bool found = false;
    ElfW(Ehdr) header;
    std::memcpy(&header, file, sizeof header);
    const std::size_t table_size = static_cast<std::size_t>(header.e_shnum) * sizeof(ElfW(Shdr));
    // Each offset is compared with the length before it is subtracted, so no difference wraps.
    // With 1000 bytes, e_shoff 900 and two 64-byte headers, 128 exceeds the 100 left and the file
    // is refused. The last test also refuses a file with no sections.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == native_class &&
        header.e_shentsize == sizeof(ElfW(Shdr)) && header.e_shoff <= length && table_size <= length - header.e_shoff &&
        header.e_shstrndx < header.e_shnum) {
        // Copied rather than pointed to, since e_shoff comes from the file and need not be aligned
        // for the header type.
        const auto section = [&](std::size_t i) {
            ElfW(Shdr) s;
            std::memcpy(&s, file + header.e_shoff + i * sizeof(ElfW(Shdr)), sizeof s);
            return s;
        };
        const ElfW(Shdr) names = section(header.e_shstrndx);
        const bool names_fit = names.sh_type != SHT_NOBITS && names.sh_offset <= length &&
                               names.sh_size <= length - names.sh_offset;
        for (std::size_t i = 0; names_fit && !found && i < header.e_shnum; ++i) {
            const ElfW(Shdr) s = section(i);
            // Sections without SHF_ALLOC take no memory in the loaded image, so their address
            // would point at nothing.
            if (s.sh_name >= names.sh_size || (s.sh_flags & SHF_ALLOC) == 0) {
                continue;
            }
            const char *name = reinterpret_cast<const char *>(file + names.sh_offset + s.sh_name);
            const std::size_t room = names.sh_size - s.sh_name;
            // The search for the terminator stops at the end of the name table, which a damaged
            // file may leave unterminated.
            if (std::string_view(name, strnlen(name, room)) == wanted) {
                address = s.sh_addr;
                size = s.sh_size;
                found = true;
            }
        }
    }
    munmap(map, length);
    return found;
}

constexpr std::string_view note_prefix = "murn_fip_note_";

constexpr bool identifier_byte(char c, bool first) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

}  // namespace

bool is_fip_name(std::string_view word) noexcept {
    if (word.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (!identifier_byte(word[i], i == 0)) {
            return false;
        }
    }
    return true;
}

bool is_dummy_record(const fip_root_t &root, std::int32_t index) noexcept {
    if (index != 0 || root.fip_start == nullptr || count_fips(root) < 1) {
        return false;
    }
    // 15 characters precede the name and a quote follows it; with at most module_name_size - 1
    // name characters and the terminator that is module_name_size + 16 bytes, which fits.
    char expected[module_name_size + 20];
    std::snprintf(expected, sizeof expected, "__dummy_entry_\"%.*s\"", static_cast<int>(module_name_size - 1),
                  root.name);
    // strcmp runs only after strnlen has found a terminator inside the description.
    return strnlen(root.fip_start->description, description_size) < description_size &&
           std::strcmp(root.fip_start->description, expected) == 0;
}

FipNames::FipNames(const fip_root_t &root) noexcept : root_(root) {
    if (root.fip_start == nullptr || count_fips(root) < 1) {
        return;
    }
    Image image;
    // The image is chosen by the address of the first record, not by that of the root.
    image.wanted = reinterpret_cast<std::uintptr_t>(root.fip_start);
    image.segments = segments_;
    dl_iterate_phdr(find_image, &image);
    segment_count_ = image.segment_count;
    if (!image.found) {
        return;
    }
    // For a module "net" this becomes "murn_fip_note_net".
    char wanted[note_prefix.size() + module_name_size];
    const int n = std::snprintf(wanted, sizeof wanted, "%.*s%.*s", static_cast<int>(note_prefix.size()),
                                note_prefix.data(), static_cast<int>(strnlen(root.name, module_name_size)), root.name);
    std::uintptr_t address = 0;
    std::size_t size = 0;
    if (n <= 0 || !section_of(image.path, std::string_view(wanted, static_cast<std::size_t>(n)), address, size)) {
        return;
    }
    // The file may not be the image that is loaded (replaced since): only
    // a section within the image's own loaded segments is read.
    const std::uintptr_t start = image.base + address;
    // The section must hold a whole number of aligned notes and lie in one readable segment;
    // otherwise the notes stay unset and found() is false.
    if (size == 0 || size % sizeof(murn_fip_note_t) != 0 || start % alignof(murn_fip_note_t) != 0 ||
        !readable(start, size)) {
        return;
    }
    notes_ = reinterpret_cast<const murn_fip_note_t *>(start);
    note_count_ = size / sizeof(murn_fip_note_t);
}

// The range must fit in a single segment. In a segment 0x1000 to 0x3000, address 0x2f00 with size
// 0x200 is refused, as only 0x100 bytes remain.
bool FipNames::readable(std::uintptr_t address, std::size_t size) const noexcept {
    for (std::size_t i = 0; i < segment_count_; ++i) {
        if (address >= segments_[i].start && address <= segments_[i].end && size <= segments_[i].end - address) {
            return true;
        }
    }
    return false;
}

std::string_view FipNames::name_of(const murn_fip_note_t &note) const noexcept {
    const auto name = reinterpret_cast<std::uintptr_t>(note.name);
    for (std::size_t s = 0; s < segment_count_; ++s) {
        if (name >= segments_[s].start && name < segments_[s].end) {
            // Reading stops at the segment's end even without a terminator, and text that is no C
            // identifier counts as no name.
            const std::string_view text(note.name, strnlen(note.name, segments_[s].end - name));
            return is_fip_name(text) ? text : std::string_view();
        }
    }
    return {};
}

std::string_view FipNames::at(std::int32_t index) const noexcept {
    if (index < 0 || index >= count_fips(root_)) {
        return {};
    }
    const fip_entry_t *record = root_.fip_start + index;
    for (std::size_t i = 0; i < note_count_; ++i) {
        // Pointers are compared, not followed, so a note with a stray record pointer simply does
        // not match.
        if (notes_[i].record == record) {
            return name_of(notes_[i]);
        }
    }
    return {};
}

std::int32_t FipNames::index_of(std::string_view name) const noexcept {
    const auto first = reinterpret_cast<std::uintptr_t>(root_.fip_start);
    const std::int32_t n = count_fips(root_);
    // An empty name is never searched for: name_of answers empty for a note it rejects, and the
    // two would match.
    for (std::size_t i = 0; !name.empty() && i < note_count_; ++i) {
        const auto record = reinterpret_cast<std::uintptr_t>(notes_[i].record);
        // The record must lie a whole number of strides past the first one and within the module's
        // count. One at first + 2 * entry_stride gives index 2; one below first is refused before
        // the subtraction can wrap.
        if (record < first || (record - first) % entry_stride != 0 ||
            (record - first) / entry_stride >= static_cast<std::size_t>(n > 0 ? n : 0)) {
            continue;
        }
        if (name_of(notes_[i]) == name) {
            return static_cast<std::int32_t>((record - first) / entry_stride);
        }
    }
    return -1;
}

}  // namespace murn::ctl
