// SPDX-License-Identifier: MIT
#include "caller_filter.hpp"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <new>
#include <unistd.h>

#include "console/dynamic_address.hpp"
#include "platform/lock.hpp"

namespace murn::ctl {

namespace {

std::string_view file_name(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DT_SONAME holds an offset into the string table, not a pointer, and the two entries may come in
// either order, so they are joined only after the walk. Null means the object has no soname.
const char *soname(const link_map &map) noexcept {
    std::uintptr_t strings = 0;
    std::uintptr_t offset = 0;
    bool has_soname = false;
    for (const ElfW(Dyn) *d = map.l_ld; d != nullptr && d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) {
            strings = dynamic_address(map.l_addr, d->d_un.d_ptr);
        } else if (d->d_tag == DT_SONAME) {
            offset = d->d_un.d_val;
            has_soname = true;
        }
    }
    return has_soname && strings != 0 ? reinterpret_cast<const char *>(strings + offset) : nullptr;
}

// The main program's path, read once: its link map names none.
constexpr std::size_t path_size = 4096;
char program_path[path_size];
std::atomic<int> program_state{0};  // 0 unread, 1 being read, 2 read

std::string_view main_program() noexcept {
    int expected = 0;
    // The one thread that moves the state from 0 to 1 reads the path. For the others the failed
    // exchange leaves the current state in expected: at 2 the acquire makes the finished buffer
    // visible, at 1 they get an empty view instead of waiting, which names() never matches.
    if (program_state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        // readlink writes no terminator, so one byte is held back for it. A failure (-1) leaves an
        // empty path, and the state still becomes 2, so it is not tried again.
        const ssize_t n = readlink("/proc/self/exe", program_path, path_size - 1);
        program_path[n > 0 ? n : 0] = '\0';
        program_state.store(2, std::memory_order_release);
    } else if (expected != 2) {
        return {};
    }
    return program_path;
}

// For /usr/lib/libm.so.6 both the whole path and libm.so.6 match, but lib/libm.so.6 does not.
bool names(std::string_view path, std::string_view object) noexcept {
    return !path.empty() && (path == object || file_name(path) == object);
}

struct Interned {
    Interned *next;
    std::size_t length;
    char text[1];
};

Mutex intern_mutex;
Interned *interned = nullptr;

}  // namespace

bool caller_in_object(std::uintptr_t address, const char *object) noexcept {
    Dl_info info{};
    link_map *map = nullptr;
    if (object == nullptr || dladdr1(reinterpret_cast<void *>(address), &info, reinterpret_cast<void **>(&map),
                                     RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return false;
    }
    const std::string_view wanted(object);
    if (map->l_name != nullptr && map->l_name[0] != '\0') {
        const char *own = soname(*map);
        return names(map->l_name, wanted) || (own != nullptr && wanted == own);
    }
    return names(main_program(), wanted) || (info.dli_fname != nullptr && names(info.dli_fname, wanted));
}

// Entries are never unlinked or freed, so a returned pointer stays valid after the lock is
// released. A repeated name gets the same pointer.
const char *interned_object_name(std::string_view name) noexcept {
    const LockGuard lock(intern_mutex);
    for (const Interned *i = interned; i != nullptr; i = i->next) {
        if (std::string_view(i->text, i->length) == name) {
            return i->text;
        }
    }
    // text[1] inside the struct already pays for the terminator: a 5-character name needs 6 bytes,
    // 1 from the struct and 5 added.
    void *room = ::operator new(sizeof(Interned) + name.size(), std::nothrow);
    if (room == nullptr) {
        return nullptr;
    }
    auto *entry = static_cast<Interned *>(room);
    entry->next = interned;
    entry->length = name.size();
    std::memcpy(entry->text, name.data(), name.size());
    entry->text[name.size()] = '\0';
    interned = entry;
    return entry->text;
}

}  // namespace murn::ctl
