// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <span>

#include "action_search.hpp"
#include "armed_counts.hpp"
#include "frames.hpp"
#include "log/diagnostic.hpp"
#include "platform/atomic_fields.hpp"
#include "platform/thread_state.hpp"
#include "registry/record_walk.hpp"
#include "registry/registry.hpp"

namespace {

// The handler of the action row the FIP's action id selects.
fip_action_fn action_handler(const murn::ModuleTable &table, std::int32_t action_id) noexcept {
    const fip_action_t *row = murn::find_action(table, action_id);
    return row != nullptr ? row->handler : nullptr;
}

// Index of the first armed record at or after `from`, or the record count.
// Any record may be armed and carry any id (ids are written by initialisation,
// or by the client itself), so every armed flag is read; disarmed records are
// passed over a group at a time, one load each and one branch per group.
constexpr std::size_t scan_group = 8;

std::size_t next_armed(std::span<fip_entry_t> records, std::size_t from) noexcept {
    fip_entry_t *const first = records.data();
    fip_entry_t *const end = first + records.size();
    fip_entry_t *p = first + from;
    for (; static_cast<std::size_t>(end - p) >= scan_group; p += scan_group) {
        std::int32_t any = 0;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < scan_group; ++k) {
            any |= murn::relaxed_load(p[k].enabled);
        }
        if (any != 0) {
            break;
        }
    }
    for (; p < end; ++p) {
        if (murn::relaxed_load(p->enabled) != 0) {
            break;
        }
    }
    return static_cast<std::size_t>(p - first);
}

// One record with the table, row count and comparator of one initialisation
// of its module, under the arming the evaluation starts with: its action is
// read after the start, so the handler that runs is that of the arming that
// admits the evaluation (frames.cpp).
std::int32_t evaluate(murn::ThreadState &thread, fip_root_t &root, const char *module, fip_entry_t &fip,
                      std::uintptr_t arg1, std::uintptr_t arg2, std::uintptr_t arg3, std::uintptr_t arg4,
                      murn::Caller caller) noexcept {
    const murn::ModuleTable table = murn::module_table(root);
    murn::Evaluation evaluation(thread, fip);
    const fip_action_fn handler = action_handler(table, murn::relaxed_load(fip.action_id));
    if (handler == nullptr) {
        return 0;
    }
    const std::int32_t id = murn::relaxed_load(fip.id);
    const int width = static_cast<int>(murn::description_size);
    murn::log_diagnostic("fip_action", "FIP ID %d (%.*s) is being evaluated for trigger", id, width,
                         fip.description);
    // A module without a comparator accepts every occasion of its handlers.
    if (table.comparator != nullptr &&
        table.comparator(id, module, arg1, arg2, arg3, arg4, evaluation.blob()) != 0) {
        murn::log_diagnostic("fip_action", "FIP ID %d (%.*s) rejected by comparator", id, width, fip.description);
        return 0;
    }
    if (!evaluation.admit(caller)) {
        return 0;
    }
    return handler(id, arg1, arg2, arg3, arg4, evaluation.blob());
}

// The scan from the first armed record on: every armed record carrying the
// id is evaluated in section order until one returns exactly 1. Kept out of
// line, so the injection point's path with nothing armed stays short. From
// a signal handler that interrupted the library's bookkeeping on its thread,
// nothing is evaluated.
__attribute__((noinline)) std::int32_t evaluate_armed(fip_root_t &root, std::span<fip_entry_t> records,
                                                      std::size_t first, const char *module, std::int32_t fip_id,
                                                      std::uintptr_t arg1, std::uintptr_t arg2,
                                                      std::uintptr_t arg3, std::uintptr_t arg4) noexcept {
    murn::ThreadState &thread = murn::this_thread();
    if (murn::in_bookkeeping(thread)) {
        return 0;
    }
    for (std::size_t i = first; i < records.size(); i = next_armed(records, i + 1)) {
        fip_entry_t &fip = records[i];
        if (murn::relaxed_load(fip.id) != fip_id) {
            continue;
        }
        if (evaluate(thread, root, module, fip, arg1, arg2, arg3, arg4, murn::Caller::injection_point) == 1) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" MURN_API int32_t fip_action(const char *module, fip_entry_t *fip, uintptr_t arg1, uintptr_t arg2,
                                       uintptr_t arg3, uintptr_t arg4) {
    murn::ThreadState &thread = murn::this_thread();
    if (fip == nullptr || murn::in_bookkeeping(thread)) {
        return 0;
    }
    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr) {
        murn::log_diagnostic("fip_action", "Can't recognize module %s", murn::printable(module));
        return 0;
    }
    return evaluate(thread, *root, module, *fip, arg1, arg2, arg3, arg4, murn::Caller::direct);
}

// A module whose armed count is 0 has nothing to scan (armed_counts.cpp says
// when the count is trusted); any other is scanned in full.
extern "C" MURN_API int32_t fip_check_and_process_impl(const char *module, int32_t fip_id, uintptr_t arg1,
                                                       uintptr_t arg2, uintptr_t arg3, uintptr_t arg4) {
    fip_root_t *root = murn::fip_find_module(module);
    if (root == nullptr || murn::nothing_armed(*root)) {
        return 0;
    }
    const std::span<fip_entry_t> records = murn::fip_records(*root);
    const std::size_t first = next_armed(records, 0);
    if (first == records.size()) {
        return 0;
    }
    return evaluate_armed(*root, records, first, module, fip_id, arg1, arg2, arg3, arg4);
}
