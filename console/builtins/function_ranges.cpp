// SPDX-License-Identifier: MIT
// Each object's file is mapped read-only for the time of its reading and
// checked before anything of it is read: its class and byte order the
// process's own, every section, symbol and name inside the file. A C++
// symbol is demangled only when it holds the function's last name, so
// that an arming reads a large C++ library's symbols quickly.
#include "function_ranges.hpp"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

// The file of a loaded object: the main program has no name in the loader's
// list, the vDSO none that opens.
int open_object(const char *name) noexcept {
    return ::open(name != nullptr && name[0] != '\0' ? name : "/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

struct Mapping {
    const unsigned char *bytes = nullptr;
    std::size_t size = 0;

    explicit Mapping(int fd) noexcept {
        struct stat st{};
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
            return;
        }
        void *at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            bytes = static_cast<const unsigned char *>(at);
            size = static_cast<std::size_t>(st.st_size);
        }
    }
    ~Mapping() {
        if (bytes != nullptr) {
            munmap(const_cast<unsigned char *>(bytes), size);
        }
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;

    bool holds(std::uint64_t offset, std::uint64_t length) const noexcept {
        return offset <= size && length <= size - offset;
    }

    // The `length` bytes at `offset` as a T, when they lie in the file at
    // T's alignment (the mapping starts on a page); else null.
    template <typename T>
    const T *at(std::uint64_t offset, std::uint64_t length = sizeof(T)) const noexcept {
        if (offset % alignof(T) != 0 || !holds(offset, length)) {
            return nullptr;
        }
        return static_cast<const T *>(static_cast<const void *>(bytes + offset));
    }
};

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char native_data = ELFDATA2LSB;
#else
constexpr unsigned char native_data = ELFDATA2MSB;
#endif
constexpr unsigned char native_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// The part of a demangled name before its parameter list: from the last
// closing parenthesis back to the one that opens it.
std::string_view without_parameters(std::string_view name) noexcept {
    const std::size_t close = name.rfind(')');
    if (close == std::string_view::npos) {
        return name;
    }
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (name[i] == ')') {
            ++depth;
        } else if (name[i] == '(' && --depth == 0) {
            return name.substr(0, i);
        }
    }
    return name;
}

// A template function's demangled name begins with its return type: the
// name after the last space outside brackets, unless that space is an
// operator's ("operator new").
std::string_view without_return_type(std::string_view name) noexcept {
    int depth = 0;
    std::size_t space = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        depth += (c == '<' || c == '(') ? 1 : (c == '>' || c == ')') ? -1 : 0;
        if (c == ' ' && depth == 0) {
            space = i;
        }
    }
    if (space == std::string_view::npos || name.substr(0, space).ends_with("operator")) {
        return name;
    }
    return name.substr(space + 1);
}

// The identifier a mangled name of the function must hold: its last
// component, without template arguments.
std::string_view last_name(std::string_view function) noexcept {
    const std::size_t colons = function.rfind("::");
    std::string_view last = colons == std::string_view::npos ? function : function.substr(colons + 2);
    return last.substr(0, last.find('<'));
}

struct Search {
    std::string_view function;
    std::string_view last;
    bool mangled;  // the function is given by its mangled name: compared as it is
    RangeList *list;
    char *demangled = nullptr;  // __cxa_demangle's buffer, grown as it needs
    std::size_t demangled_size = 0;
    unsigned long long adds = 0;
};

bool is_named(Search &search, const char *symbol, std::size_t length) noexcept {
    const std::string_view name(symbol, length);
    if (name == search.function) {
        return true;
    }
    if (search.mangled || !name.starts_with("_Z") || search.last.empty() ||
        name.find(search.last) == std::string_view::npos) {
        return false;
    }
    int status = 0;
    char *text = abi::__cxa_demangle(symbol, search.demangled, &search.demangled_size, &status);
    if (status != 0 || text == nullptr) {
        return false;
    }
    search.demangled = text;
    const std::string_view base = without_parameters(text);
    return base == search.function || without_return_type(base) == search.function;
}

void add_range(RangeList &list, std::uintptr_t start, std::uintptr_t end) noexcept {
    if (list.count == list.capacity) {
        const std::size_t capacity = list.capacity == 0 ? 4 : 2 * list.capacity;
        auto *grown = new (std::nothrow) FunctionRange[capacity];
        if (grown == nullptr) {
            list.out_of_memory = true;
            return;
        }
        for (std::size_t i = 0; i < list.count; ++i) {
            grown[i] = list.ranges[i];
        }
        delete[] list.ranges;
        list.ranges = grown;
        list.capacity = capacity;
    }
    list.ranges[list.count++] = {start, end};
}

const ElfW(Shdr) *section(const Mapping &file, const ElfW(Ehdr) &header, std::size_t index) noexcept {
    if (index >= header.e_shnum) {
        return nullptr;
    }
    return file.at<ElfW(Shdr)>(header.e_shoff + std::uint64_t{index} * header.e_shentsize);
}

// The symbol table to read: .symtab, which holds the non-exported
// functions too, else .dynsym.
const ElfW(Shdr) *symbol_table(const Mapping &file, const ElfW(Ehdr) &header) noexcept {
    const ElfW(Shdr) *dynamic = nullptr;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) *s = section(file, header, i);
        if (s != nullptr && s->sh_type == SHT_SYMTAB) {
            return s;
        }
        if (s != nullptr && s->sh_type == SHT_DYNSYM && dynamic == nullptr) {
            dynamic = s;
        }
    }
    return dynamic;
}

void search_file(Search &search, const Mapping &file, std::uintptr_t bias) noexcept {
    if (file.bytes == nullptr || std::memcmp(file.bytes, ELFMAG, SELFMAG) != 0 ||
        file.bytes[EI_CLASS] != native_class || file.bytes[EI_DATA] != native_data) {
        return;
    }
    const ElfW(Ehdr) &header = *file.at<ElfW(Ehdr)>(0);  // the mapping holds one (Mapping)
    if (header.e_shentsize != sizeof(ElfW(Shdr))) {
        return;
    }
    const ElfW(Shdr) *symbols = symbol_table(file, header);
    const ElfW(Shdr) *strings = symbols != nullptr ? section(file, header, symbols->sh_link) : nullptr;
    const ElfW(Sym) *sym = strings != nullptr && symbols->sh_entsize == sizeof(ElfW(Sym))
                               ? file.at<ElfW(Sym)>(symbols->sh_offset, symbols->sh_size)
                               : nullptr;
    const char *names = sym != nullptr ? file.at<char>(strings->sh_offset, strings->sh_size) : nullptr;
    if (names == nullptr) {
        return;
    }
    const std::size_t count = symbols->sh_size / sizeof(ElfW(Sym));
    for (std::size_t i = 0; i < count && !search.list->out_of_memory; ++i) {
        const unsigned type = sym[i].st_info & 0xfu;  // ELF32_ST_TYPE and ELF64_ST_TYPE alike
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym[i].st_shndx == SHN_UNDEF || sym[i].st_value == 0 ||
            sym[i].st_name >= strings->sh_size) {
            continue;
        }
        const char *name = names + sym[i].st_name;
        const std::size_t length = strnlen(name, strings->sh_size - sym[i].st_name);
        if (length == strings->sh_size - sym[i].st_name || !is_named(search, name, length)) {
            continue;  // a name without its end inside the table, or another's
        }
        // ARM's Thumb functions carry their mode in the address's lowest bit.
#if defined(__arm__)
        const std::uintptr_t start = bias + (sym[i].st_value & ~static_cast<ElfW(Addr)>(1));
#else
        const std::uintptr_t start = bias + sym[i].st_value;
#endif
        add_range(*search.list, start, start + (sym[i].st_size != 0 ? sym[i].st_size : 1));
    }
}

int search_object(dl_phdr_info *info, std::size_t, void *data) noexcept {
    Search &search = *static_cast<Search *>(data);
    search.adds = info->dlpi_adds;
    const int fd = open_object(info->dlpi_name);
    if (fd >= 0) {
        const Mapping file(fd);
        ::close(fd);
        search_file(search, file, info->dlpi_addr);
    }
    return search.list->out_of_memory ? 1 : 0;
}

int first_object(dl_phdr_info *info, std::size_t, void *data) noexcept {
    *static_cast<unsigned long long *>(data) = info->dlpi_adds;
    return 1;
}

}  // namespace

unsigned long long find_function_ranges(std::string_view function, RangeList &list) noexcept {
    Search search{function, last_name(function), function.starts_with("_Z"), &list};
    dl_iterate_phdr(search_object, &search);
    std::free(search.demangled);
    return search.adds;
}

unsigned long long objects_loaded() noexcept {
    unsigned long long adds = 0;
    dl_iterate_phdr(first_object, &adds);
    return adds;
}

}  // namespace murn::ctl
