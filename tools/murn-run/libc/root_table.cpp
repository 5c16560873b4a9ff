// SPDX-License-Identifier: MIT
// Built at the first walk, which may come from any thread (or a signal
// handler): each builder maps a table of its own and the first to publish
// it wins; the others unmap theirs. The system calls are made directly, as
// this library's own mmap is a FIP.
#include "root_table.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "interposer.h"
#include "murn_scope.hpp"
#include "registry/record_layout.hpp"

namespace murn::libc {

namespace {

struct Table {
    fip_root_t *roots;
    std::size_t count;
    bool with_libc;
};

// The table's header, then the records from this offset, 32-byte aligned.
constexpr std::size_t records_offset = 64;
static_assert(sizeof(Table) <= records_offset && records_offset % alignof(fip_root_t) == 0);

std::atomic<Table *> published{nullptr};

void *map_bytes(std::size_t bytes) noexcept {
#if defined(SYS_mmap2)
    const long at = syscall(SYS_mmap2, nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#else
    const long at = syscall(SYS_mmap, nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    return at == -1 ? nullptr : reinterpret_cast<void *>(at);
}

// The library's own root section: libc's record alone (its bounds are
// local to this library, which never exports them).
std::size_t own_count() noexcept {
    return static_cast<std::size_t>(__stop_dalk_fip_root - __start_dalk_fip_root);
}

bool names_libc(const fip_root_t &root) noexcept {
    return std::strncmp(root.name, "libc", module_name_size) == 0;
}

Table *build(fip_root_t *first, fip_root_t *last) noexcept {
    const std::size_t walked = last > first ? static_cast<std::size_t>(last - first) : 0;
    bool taken = false;
    for (std::size_t i = 0; i < walked; ++i) {
        taken = taken || names_libc(first[i]);
    }
    const std::size_t count = taken ? 0 : walked + own_count();
    const std::size_t bytes = records_offset + count * sizeof(fip_root_t);
    void *block = map_bytes(bytes);
    if (block == nullptr) {
        // Without memory for a table, the walked section alone, for good:
        // every walk must see the same records.
        static Table without_libc;
        without_libc = Table{first, walked, false};
        Table *expected = nullptr;
        return published.compare_exchange_strong(expected, &without_libc, std::memory_order_acq_rel) ? &without_libc
                                                                                                      : expected;
    }
    auto *table = static_cast<Table *>(block);
    if (taken) {
        *table = Table{first, walked, false};
    } else {
        // The block is page-aligned, the offset a multiple of the records' alignment.
        auto *roots = static_cast<fip_root_t *>(static_cast<void *>(static_cast<unsigned char *>(block) + records_offset));
        if (walked > 0) {
            std::memcpy(static_cast<void *>(roots), first, walked * sizeof(fip_root_t));
        }
        std::memcpy(static_cast<void *>(roots + walked), __start_dalk_fip_root, own_count() * sizeof(fip_root_t));
        *table = Table{roots, count, true};
    }
    Table *expected = nullptr;
    if (!published.compare_exchange_strong(expected, table, std::memory_order_acq_rel)) {
        syscall(SYS_munmap, block, bytes);
        return expected;
    }
    if (taken) {
        static const char text[] =
            "murn-run --libc: the program declares a module named libc itself; the C library's calls are not "
            "interposed\n";
        static_cast<void>(write(STDERR_FILENO, text, sizeof text - 1));
    }
    return table;
}

}  // namespace

bool module_walked() noexcept {
    const Table *table = published.load(std::memory_order_acquire);
    if (table == nullptr) {
        // No walk yet: the bounds the process resolves, as libmurn.so has them.
        const MurnScope scope;
        table = build(static_cast<fip_root_t *>(dlsym(RTLD_DEFAULT, "__start_dalk_fip_root")),
                      static_cast<fip_root_t *>(dlsym(RTLD_DEFAULT, "__stop_dalk_fip_root")));
    }
    return table->with_libc;
}

}  // namespace murn::libc

extern "C" MURN_LIBC_EXPORT fip_root_t *murn_preload_root_records(fip_root_t *first, fip_root_t *last,
                                                                  std::size_t *count) noexcept {
    using murn::libc::Table;
    const Table *table = murn::libc::published.load(std::memory_order_acquire);
    if (table == nullptr) {
        table = murn::libc::build(first, last);
    }
    *count = table->count;
    return table->roots;
}
