// SPDX-License-Identifier: MIT
#include "reachable.hpp"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::run {

namespace {

// The file execvp would run: the name itself when it holds a slash, else
// the first executable regular file of that name along PATH.
std::string located(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char *path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        rest = rest.substr(colon + 1);
    }
}

std::uint16_t half(const unsigned char *p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t word(const unsigned char *p, bool big) {
    return big ? std::uint32_t{half(p, true)} << 16 | half(p + 2, true)
               : std::uint32_t{half(p + 2, false)} << 16 | half(p, false);
}

std::uint64_t doubleword(const unsigned char *p, bool big) {
    return big ? std::uint64_t{word(p, true)} << 32 | word(p + 4, true)
               : std::uint64_t{word(p + 4, false)} << 32 | word(p, false);
}

// Whether the ELF file holds a PT_INTERP program header; nullopt when it
// cannot be read as one.
std::optional<bool> has_interpreter(int fd, const unsigned char *header, std::size_t length) {
    const bool wide = header[EI_CLASS] == ELFCLASS64;
    const bool big = header[EI_DATA] == ELFDATA2MSB;
    if (length < (wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) {
        return std::nullopt;
    }
    const std::uint64_t table = wide ? doubleword(header + 32, big) : word(header + 28, big);
    const std::uint16_t entry_size = half(header + (wide ? 54 : 42), big);
    const std::uint16_t entries = half(header + (wide ? 56 : 44), big);
    if (entry_size < (wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr))) {
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < entries; ++i) {
        unsigned char entry[4];
        if (pread(fd, entry, sizeof entry, static_cast<off_t>(table + std::uint64_t{i} * entry_size)) !=
            static_cast<ssize_t>(sizeof entry)) {
            return std::nullopt;
        }
        if (word(entry, big) == PT_INTERP) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> judged(const std::string &program, int depth) {
    const std::string file = located(program);
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (((st.st_mode & S_ISUID) != 0 && st.st_uid != geteuid()) ||
        ((st.st_mode & S_ISGID) != 0 && st.st_gid != getegid())) {
        return file + " is set-user-ID or set-group-ID: the dynamic loader runs it in secure mode and preloads "
                      "nothing into it";
    }
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    unsigned char header[256] = {};
    const ssize_t n = pread(fd, header, sizeof header - 1, 0);
    std::optional<std::string> reason;
    if (n >= 2 && header[0] == '#' && header[1] == '!' && depth < 4) {
        const char *text = reinterpret_cast<const char *>(header + 2);
        const std::size_t start = std::strspn(text, " \t");
        const std::size_t length = std::strcspn(text + start, " \t\n");
        if (length > 0) {
            reason = judged(std::string(text + start, length), depth + 1);
        }
    } else if (n >= EI_NIDENT && std::memcmp(header, ELFMAG, SELFMAG) == 0) {
        const std::optional<bool> dynamic = has_interpreter(fd, header, static_cast<std::size_t>(n));
        if (dynamic && !*dynamic) {
            reason = file + " is statically linked: there is no dynamic loader to preload a library into it";
        }
    }
    close(fd);
    return reason;
}

}  // namespace

std::optional<std::string> unreachable_by_preload(const std::string &program) {
    return judged(program, 0);
}

}  // namespace murn::run
