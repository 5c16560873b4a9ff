// SPDX-License-Identifier: MIT
// Each handler takes its occasion from the console's comparator on entry,
// with the parameters of the arming that judged it, and counts its firing.
// short leaves its count on the thread for the injection point, which takes
// it with murn_ctl_short_bytes right after it fired.
#include "builtin_actions.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "builtins.hpp"
#include "console/console_log.hpp"
#include "murn_ctl.h"
#include "occasion.hpp"
#include "pause.hpp"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"
#include "table_lifetime.hpp"
#include "triggers.hpp"

namespace murn::ctl {

namespace {

constexpr std::string_view names[builtin_count] = {"fail", "errno", "sleep", "pause", "abort", "log", "short", "eintr"};

// The latest firing of short on this thread, until its injection point takes it.
struct ShortFiring {
    const fip_entry_t *record;
    std::uint32_t bytes;
};
constinit thread_local ShortFiring short_firing{nullptr, 0};

// One console log line about an occasion of fip.
void log_occasion(const FipState &fip, const char *what, std::uintptr_t arg1, std::uintptr_t arg2,
                  std::uintptr_t arg3, std::uintptr_t arg4) noexcept {
    log_event("%.*s FIP %d: %s (args 0x%" PRIxPTR " 0x%" PRIxPTR " 0x%" PRIxPTR " 0x%" PRIxPTR ")",
              static_cast<int>(strnlen(fip.module->root->name, module_name_size)), fip.module->root->name,
              static_cast<int>(fip.id), what, arg1, arg2, arg3, arg4);
}

std::int32_t run_fail(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                      void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    return 1;
}

std::int32_t run_errno(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                       void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    errno = occasion.parameters.errno_value;
    return 1;
}

std::int32_t run_sleep(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                       void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    const std::uint32_t ms = occasion.parameters.sleep_ms;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    const int saved = errno;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
    return 0;
}

std::int32_t run_pause(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                       void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    const int saved = errno;
    pause_here(occasion);
    errno = saved;
    return 0;
}

// The log writes and flushes every line, so the line saying why is the last
// one the file gets.
std::int32_t run_abort(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                       std::uintptr_t arg4, void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    log_occasion(*occasion.fip, "aborting the process", arg1, arg2, arg3, arg4);
    std::abort();
}

std::int32_t run_log(std::int32_t fip_id, std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3,
                     std::uintptr_t arg4, void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip != nullptr) {
        count_fired(occasion);
        const int saved = errno;
        log_occasion(*occasion.fip, "reached", arg1, arg2, arg3, arg4);
        errno = saved;
    }
    return 0;
}

std::int32_t run_short(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                       void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    short_firing = ShortFiring{occasion.fip->record, occasion.parameters.short_bytes};
    return 1;
}

std::int32_t run_eintr(std::int32_t fip_id, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                       void *) noexcept {
    const Occasion occasion = take_occasion(fip_id);
    if (occasion.fip == nullptr) {
        return 0;
    }
    count_fired(occasion);
    errno = EINTR;
    return 1;
}

constexpr fip_action_fn handlers[builtin_count] = {run_fail,  run_errno, run_sleep, run_pause,
                                                   run_abort, run_log,   run_short, run_eintr};

}  // namespace

fip_action_fn builtin_handler(Builtin action) noexcept {
    return handlers[static_cast<int>(action)];
}

std::string_view builtin_name(Builtin action) noexcept {
    return names[static_cast<int>(action)];
}

std::optional<std::int32_t> action_by_name(const ModuleState &module, std::string_view name) noexcept {
    const TableRead read(module);
    const ConsoleTable *table = read.table();
    if (table == nullptr || name.size() > action_name_size) {
        return std::nullopt;
    }
    for (std::int32_t i = 0; i < table->client_rows + builtin_count; ++i) {
        const fip_action_t &row = table->rows[i];
        if (std::string_view(row.name, strnlen(row.name, action_name_size)) == name) {
            return row.id;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> builtin_id(const ModuleState &module, Builtin action) noexcept {
    const TableRead read(module);
    const ConsoleTable *table = read.table();
    if (table == nullptr) {
        return std::nullopt;
    }
    return table->builtin_ids[static_cast<int>(action)];
}

std::optional<Builtin> builtin_of(const ModuleState &module, std::int32_t action_id) noexcept {
    const TableRead read(module);
    const ConsoleTable *table = read.table();
    if (table == nullptr) {
        return std::nullopt;
    }
    for (std::int32_t i = 0; i < table->client_rows + builtin_count; ++i) {
        if (table->rows[i].id == action_id) {
            return i < table->client_rows ? std::nullopt : std::optional(static_cast<Builtin>(i - table->client_rows));
        }
    }
    return std::nullopt;
}

}  // namespace murn::ctl

extern "C" MURN_CTL_API int murn_ctl_short_bytes(const fip_entry_t *fip, size_t *bytes) {
    using murn::ctl::short_firing;
    if (fip == nullptr || short_firing.record != fip) {
        return 0;
    }
    if (bytes != nullptr) {
        *bytes = short_firing.bytes;
    }
    short_firing.record = nullptr;
    return 1;
}
