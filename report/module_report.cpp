// SPDX-License-Identifier: MIT
#include <cstdint>

#include "log/diagnostic.hpp"
#include "platform/atomic_fields.hpp"
#include "registry/record_walk.hpp"
#include "registry/registry.hpp"
#include "report.hpp"
#include "report_buffer.hpp"

namespace murn {

fip_root_t *find_reported_module(const char *operation, const char *module) noexcept {
    fip_root_t *root = fip_find_module(module);
    if (root == nullptr) {
        log_diagnostic(operation, "Failed find module with name: %s", printable(module));
    }
    return root;
}

ModuleBuffer hand_over_module_buffer(const char *operation, const char *module, char **out) noexcept {
    ModuleBuffer handed;
    handed.root = find_reported_module(operation, module);
    if (handed.root == nullptr || out == nullptr) {
        return handed;
    }
    const std::int32_t capacity =
        module_report_capacity(relaxed_load(handed.root->num_actions), relaxed_load(handed.root->num_fips));
    if (capacity == 0) {
        return handed;
    }
    handed.text = hand_over_buffer(capacity, out);
    handed.capacity = handed.text != nullptr ? capacity : 0;
    return handed;
}

namespace {

// The rows of one initialisation's table, with its own row count: a table
// replaced while the report is written is never read past its end. Counts
// may change after the buffer was sized; the text still stays within it.
void append_actions(ReportText &text, const char *module, fip_root_t &root) noexcept {
    const ModuleTable table = module_table(root);
    text.append("Total number of Actions for %s: %d\n", module, table.rows);
    if (table.actions == nullptr) {
        return;  // a positive count without a table: the header alone
    }
    for (std::int32_t i = 0; i < table.rows && !text.full(); ++i) {
        const fip_action_t &row = table.actions[i];
        text.append("\tAction ID: %d -> %.*s\n", row.id, field_width(action_name_size), row.name);
    }
}

// FIP counts are read afresh for every record.
void append_fips(ReportText &text, const char *module, fip_root_t &root) noexcept {
    text.append("Total number of Fault injection points for %s: %d\n", module, relaxed_load(root.num_fips));
    if (root.fip_start == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < relaxed_load(root.num_fips) && !text.full(); ++i) {
        fip_entry_t &fip = *entry_at(root, i);
        text.append("\tFIP ID: %d\n", relaxed_load(fip.id));
        text.append("\t\tDescription: %.*s\n", field_width(description_size), fip.description);
        text.append("\t\tEnabled: %s\n", relaxed_load(fip.enabled) != 0 ? "yes" : "no");
        text.append("\t\tAction ID: %d\n", relaxed_load(fip.action_id));
        text.append("\t\tRepeat Count: %d\n", relaxed_load(fip.repeat_count));
    }
}

}  // namespace

}  // namespace murn

extern "C" MURN_API int32_t fip_show(const char *module, char **buffer) {
    const murn::ModuleBuffer handed = murn::hand_over_module_buffer("fip_show", module, buffer);
    if (handed.text == nullptr) {
        return 0;
    }
    murn::ReportText text(handed.text, static_cast<std::size_t>(handed.capacity));
    murn::append_actions(text, module, *handed.root);
    murn::append_fips(text, module, *handed.root);
    return handed.capacity;
}
