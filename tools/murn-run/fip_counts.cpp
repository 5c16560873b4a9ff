// SPDX-License-Identifier: MIT
// Slots for the root records, one per record of the walked root section
// (whose bounds never change in a process), created at the first counted
// initialisation and never freed: evaluations on any thread may read them
// until the process is gone, the counts file's writer included.
#include "fip_counts.hpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "call_sites.hpp"
#include "console/fip_names.hpp"
#include "console/murn_frames.hpp"
#include "console/module_index.hpp"
#include "load_map.hpp"
#include "log_policy.hpp"
#include "tools/common/count_lines.hpp"
#include "tools/common/output_file.hpp"
#include "murn_ctl.h"
#include "registry/record_layout.hpp"
#include "registry/record_walk.hpp"

namespace murn::run {

namespace {

struct ModuleCounts {
    std::atomic<fip_comparator_fn> client{nullptr};
    std::atomic<std::uintptr_t> *reached = nullptr;  // one per FIP record, FIP id i at reached[i - 1]
    CallSites *sites = nullptr;                       // likewise, with --site-depth
    std::int32_t fips = 0;
    std::atomic<bool> initialised{false};
};

struct Settings {
    std::string path;  // empty: no counts
    bool all = false;
    std::size_t site_depth = 0;  // 0: no call sites
    pid_t owner = 0;
};

// On the heap and never destroyed: read by the first module initialisation,
// which may come from another library's constructor before this file's
// objects would be constructed, and written out after the last destructor.
Settings *settings = nullptr;
std::atomic<ModuleCounts *> slots{nullptr};
pthread_mutex_t slots_mutex = PTHREAD_MUTEX_INITIALIZER;
// An occasion's number and its site are taken together, so that the sites
// follow the occasions' order whatever the threads do.
pthread_mutex_t sites_mutex = PTHREAD_MUTEX_INITIALIZER;
thread_local bool taking_site = false;
std::atomic<bool> written{false};

std::size_t slot_count() {
    return root_records().size();
}

// The slot of the first root record named `module`, as libmurn.so matches
// names (the library's name index, in this library's own copy); null before
// any module was counted or for an unknown name.
ModuleCounts *slot_of(const char *module) {
    ModuleCounts *all = slots.load(std::memory_order_acquire);
    const fip_root_t *root = all != nullptr ? ctl::find_module(module) : nullptr;
    return root != nullptr ? &all[static_cast<std::size_t>(root - root_records().data())] : nullptr;
}

ModuleCounts *create_slot(const char *module) {
    pthread_mutex_lock(&slots_mutex);
    ModuleCounts *all = slots.load(std::memory_order_relaxed);
    if (all == nullptr) {
        all = new (std::nothrow) ModuleCounts[slot_count()];
        slots.store(all, std::memory_order_release);
    }
    ModuleCounts *slot = slot_of(module);
    if (slot != nullptr && slot->reached == nullptr) {
        const fip_root_t &root = root_records()[static_cast<std::size_t>(slot - all)];
        const std::int32_t n = root.fip_start != nullptr ? count_fips(root) : 0;
        slot->fips = n > 0 ? n : 0;
        slot->reached = new (std::nothrow) std::atomic<std::uintptr_t>[static_cast<std::size_t>(slot->fips) + 1]();
        if (slot->reached != nullptr && settings->site_depth > 0) {
            slot->sites = new (std::nothrow) CallSites[static_cast<std::size_t>(slot->fips) + 1];
        }
        if (slot->reached == nullptr) {
            slot->fips = 0;
        }
    }
    pthread_mutex_unlock(&slots_mutex);
    return slot;
}

bool armed(const fip_entry_t &record) {
    return __atomic_load_n(&record.enabled, __ATOMIC_RELAXED) != 0;
}

// One more occasion of the FIP, with its call site when they are taken.
void reached(ModuleCounts &slot, std::int32_t fip_id) {
    if (slot.sites == nullptr) {
        slot.reached[fip_id - 1].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    CallSites &sites = slot.sites[fip_id - 1];
    if (taking_site) {
        sites.lose();
        slot.reached[fip_id - 1].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    taking_site = true;
    std::uintptr_t frames[most_site_depth];
    const std::size_t n = ctl::frames_outside_murn(frames, settings->site_depth);
    pthread_mutex_lock(&sites_mutex);
    slot.reached[fip_id - 1].fetch_add(1, std::memory_order_relaxed);
    sites.record(frames, n);
    pthread_mutex_unlock(&sites_mutex);
    taking_site = false;
}

// The console calls it where it would call the client's comparator: after
// the filters, before the triggers. Occasions of disarmed records (a
// client's fip_action) are not the triggers' and count nothing.
std::int32_t counting_comparator(std::int32_t fip_id, const char *module, std::uintptr_t arg1, std::uintptr_t arg2,
                                 std::uintptr_t arg3, std::uintptr_t arg4, void *user_data) {
    ModuleCounts *slot = slot_of(module);
    const fip_comparator_fn client = slot != nullptr ? slot->client.load(std::memory_order_acquire) : nullptr;
    const std::int32_t verdict = client != nullptr ? client(fip_id, module, arg1, arg2, arg3, arg4, user_data) : 0;
    if (verdict == 0 && slot != nullptr && fip_id >= 1 && fip_id <= slot->fips) {
        const fip_root_t &root = root_records()[static_cast<std::size_t>(slot - slots.load(std::memory_order_acquire))];
        if (armed(*entry_at(root, fip_id - 1))) {
            reached(*slot, fip_id);
        }
    }
    return verdict;
}

std::string name_of(const fip_root_t &root) {
    return std::string(root.name, strnlen(root.name, module_name_size));
}

std::string description_of(const fip_entry_t &record) {
    return std::string(record.description, strnlen(record.description, description_size));
}

// The console's counters of each FIP, by id, from its stats command.
void console_counts(const std::string &module, CountLine *lines, std::int32_t fips) {
    char *reply = nullptr;
    if (murn_ctl_exec(("stats " + module).c_str(), &reply) == MURN_CTL_OK && reply != nullptr) {
        // "FIP ID [NAME] armed|disarmed hits=H fired=F paused=P": the
        // condition is the word before the counters.
        for (const char *line = reply; *line != '\0';) {
            int id = 0;
            unsigned long long hits = 0;
            unsigned long long fired = 0;
            const char *counters = std::strstr(line, " hits=");
            const char *end = std::strchr(line, '\n');
            if (counters != nullptr && (end == nullptr || counters < end) && std::sscanf(line, "FIP %d", &id) == 1 &&
                std::sscanf(counters, " hits=%llu fired=%llu", &hits, &fired) == 2 && id >= 1 && id <= fips) {
                const std::string_view before(line, static_cast<std::size_t>(counters - line));
                CountLine &out = lines[id - 1];
                out.condition = before.ends_with(" armed") ? FipCondition::armed : FipCondition::disarmed;
                out.hits = hits;
                out.fired = fired;
            }
            line = end != nullptr ? end + 1 : line + std::strlen(line);
        }
    }
    std::free(reply);
}

void write_module(std::FILE *out, fip_root_t &root, ModuleCounts *slot) {
    const std::string module = name_of(root);
    const std::int32_t n = root.fip_start != nullptr ? count_fips(root) : 0;
    if (n <= 0) {
        return;
    }
    auto *lines = new (std::nothrow) CountLine[static_cast<std::size_t>(n)];
    if (lines == nullptr) {
        return;
    }
    const bool initialised = slot != nullptr && slot->initialised.load(std::memory_order_acquire);
    const ctl::FipNames names(root);
    for (std::int32_t i = 0; i < n; ++i) {
        const fip_entry_t &record = *entry_at(root, i);
        lines[i].module = module;
        lines[i].id = i + 1;
        lines[i].name = names.at(i);
        lines[i].condition = initialised ? FipCondition::disarmed : FipCondition::uninitialised;
        lines[i].fixed_action = __atomic_load_n(&record.action_fixed, __ATOMIC_RELAXED) != 0 ||
                                (!initialised && record.action_id != 0);
        lines[i].description = description_of(record);
        if (initialised && i < slot->fips) {
            lines[i].reached = slot->reached[i].load(std::memory_order_relaxed);
        }
    }
    if (initialised) {
        console_counts(module, lines, n);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ctl::is_dummy_record(root, i)) {
            std::fputs(format_count_line(lines[i]).c_str(), out);
        }
    }
    delete[] lines;
}

void write_sites(std::FILE *out, const fip_root_t &root, ModuleCounts *slot) {
    if (slot == nullptr || slot->sites == nullptr || !slot->initialised.load(std::memory_order_acquire)) {
        return;
    }
    const std::string module = name_of(root);
    pthread_mutex_lock(&sites_mutex);
    for (std::int32_t i = 0; i < slot->fips; ++i) {
        slot->sites[i].write(out, module, i + 1);
    }
    pthread_mutex_unlock(&sites_mutex);
}

}  // namespace

void read_count_settings() {
    const char *path = std::getenv(counts_variable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    settings = new (std::nothrow) Settings;
    if (settings == nullptr) {
        std::fputs("murn-run: no memory for the counts' settings\n", stderr);
        std::abort();
    }
    settings->path = path;
    const char *all = std::getenv(count_all_variable);
    settings->all = all != nullptr && std::strcmp(all, "1") == 0;
    if (const char *depth = std::getenv(site_depth_variable)) {
        const unsigned long n = std::strtoul(depth, nullptr, 10);
        settings->site_depth = n < most_site_depth ? n : most_site_depth;
    }
    settings->owner = getpid();
    unsetenv(counts_variable);
    unsetenv(count_all_variable);
    unsetenv(site_depth_variable);
}

bool counting() {
    return settings != nullptr;
}

fip_comparator_fn comparator_for(const char *module, fip_comparator_fn client) {
    if (!counting()) {
        return client;
    }
    ModuleCounts *slot = create_slot(module);
    if (slot == nullptr) {
        return client;
    }
    slot->client.store(client, std::memory_order_release);
    return &counting_comparator;
}

void after_module_init(const char *module) {
    ModuleCounts *slot = counting() ? slot_of(module) : nullptr;
    if (slot == nullptr || slot->initialised.exchange(true, std::memory_order_acq_rel) || !settings->all) {
        return;
    }
    const fip_root_t &root = root_records()[static_cast<std::size_t>(slot - slots.load(std::memory_order_acquire))];
    const std::string name = name_of(root);
    for (std::int32_t id = 1; id <= slot->fips; ++id) {
        const bool fixed = __atomic_load_n(&entry_at(root, id - 1)->action_fixed, __ATOMIC_RELAXED) != 0;
        const std::string line = "enable " + name + " " + std::to_string(id) + (fixed ? "" : " action=log") +
                                 " skip=" + never_skip;
        char *reply = nullptr;
        if (murn_ctl_exec(line.c_str(), &reply) != MURN_CTL_OK) {
            std::fprintf(stderr, "murn-run: --count-all: %s: %.*s\n", line.c_str(),
                         static_cast<int>(reply != nullptr ? std::strcspn(reply, "\n") : 0),
                         reply != nullptr ? reply : "");
        }
        std::free(reply);
    }
}

void write_counts() {
    if (!counting() || settings->owner != getpid() || written.exchange(true)) {
        return;
    }
    // A reader sees all of it or none.
    OutputFile file(settings->path);
    if (!file.open()) {
        std::fprintf(stderr, "murn-run: %s\n", file.error().c_str());
        return;
    }
    std::fprintf(file.stream(), "%s\n", counts_header);
    ModuleCounts *all = slots.load(std::memory_order_acquire);
    const std::span<fip_root_t> roots = root_records();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        write_module(file.stream(), roots[i], all != nullptr ? &all[i] : nullptr);
    }
    if (log_kept()) {
        std::fprintf(file.stream(), "%s%s\n", log_note, log_path(getpid()).c_str());
    }
    // The sites' addresses mean something beside the map they were taken in.
    if (settings->site_depth > 0) {
        for (std::size_t i = 0; i < roots.size(); ++i) {
            write_sites(file.stream(), roots[i], all != nullptr ? &all[i] : nullptr);
        }
        if (std::fflush(file.stream()) == 0) {
            copy_load_map(fileno(file.stream()), "# map ");
        }
    }
    if (!file.commit()) {
        std::fprintf(stderr, "murn-run: %s\n", file.error().c_str());
    }
}

}  // namespace murn::run
