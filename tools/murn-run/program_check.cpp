// SPDX-License-Identifier: MIT
#include "program_check.hpp"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tools/common/fd.hpp"
#include "under.hpp"

// The ELF header of murn-run's own image, which the linker defines: the
// program must be of its class, byte order and machine for the library,
// built alike, to be one its loader could take.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace murn::run {

namespace {

// Bounds what is read of a program's headers; real ones are far smaller.
constexpr std::size_t most_header_bytes = 1 << 20;

bool read_at(int fd, void *out, std::size_t size, off_t offset) {
    return size <= most_header_bytes && pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

// Whether the exec takes on ids of the file's that differ from murn-run's
// real ones: then the loader runs in its secure mode, which preloads no
// library named by a path.
std::string set_id_refusal(const struct stat &st, const std::string &file, const std::string &name) {
    const bool user = (st.st_mode & S_ISUID) != 0 && st.st_uid != getuid();
    // without group execute, the bit means mandatory locking, not an id
    const bool group = (st.st_mode & S_ISGID) != 0 && (st.st_mode & S_IXGRP) != 0 && st.st_gid != getgid();
    struct statvfs fs {};
    if ((!user && !group) || (statvfs(file.c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) ||
        prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        return {};
    }
    const std::string what = user ? "set-user-ID (owner " + std::to_string(st.st_uid) + ")"
                                  : "set-group-ID (group " + std::to_string(st.st_gid) + ")";
    return name + " would run without libmurn_run.so: it is " + what +
           ", and the loader ignores LD_PRELOAD for such a program";
}

// A statically linked program of murn-run's own kind: no PT_INTERP, and no
// dynamic section or one that marks a static PIE (the dynamic loader,
// run as a program, has a dynamic section and no such mark).
std::string static_refusal(int fd, const std::string &name) {
    ElfW(Ehdr) header {};
    if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != __ehdr_start.e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != __ehdr_start.e_ident[EI_DATA] || header.e_machine != __ehdr_start.e_machine ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return {};
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff))) {
        return {};
    }
    const ElfW(Phdr) *dynamic = nullptr;
    for (const ElfW(Phdr) &segment : segments) {
        if (segment.p_type == PT_INTERP) {
            return {};
        }
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = &segment;
        }
    }
    bool static_pie = false;
    if (dynamic != nullptr) {
        std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
        if (!read_at(fd, entries.data(), entries.size() * sizeof(ElfW(Dyn)), static_cast<off_t>(dynamic->p_offset))) {
            return {};
        }
        for (const ElfW(Dyn) &entry : entries) {
            static_pie = static_pie || (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0);
        }
    }
    if (dynamic != nullptr && !static_pie) {
        return {};
    }
    return name + " would run without libmurn_run.so: it is statically linked, and only the dynamic loader "
                  "preloads a library";
}

}  // namespace

std::string preload_refusal(const std::string &name, bool executed) {
    // none found, or a script: the start tells
    std::string error;
    const std::string file = program_executable(name, error);
    // a program may be executable and not readable: its mode bits still tell
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) {
        return {};
    }
    if (std::string refusal = executed ? set_id_refusal(st, file, name) : std::string(); !refusal.empty()) {
        return refusal;
    }
    const Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd.get() >= 0 ? static_refusal(fd.get(), name) : std::string();
}

}  // namespace murn::run
